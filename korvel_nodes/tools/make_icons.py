#!/usr/bin/env python3
"""Writes the node and editor icons into korvel_nodes/icons/.

Each icon is a small drawing built from a handful of shapes: a tinted tile for the family the name
belongs to and a glyph on top. Run it again after changing a drawing; the build embeds the files.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "icons")

HEAD = ('\ufeff<?xml version="1.0" encoding="UTF-8"?>\n'
        '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" '
        '"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">\n')

FG = "#e8eef4"
ACCENT = "#f0a53a"

# Glyphs on a 288 x 288 canvas.
GLYPHS = {
    "ball": f"<circle cx='144' cy='144' r='84' fill='{FG}'/><circle cx='116' cy='112' r='24' fill='#ffffff' opacity='0.7'/>",
    "sphere": f"<circle cx='144' cy='144' r='88' fill='none' stroke='{FG}' stroke-width='14'/><ellipse cx='144' cy='144' rx='88' ry='30' fill='none' stroke='{FG}' stroke-width='8'/>",
    "cube": f"<path d='M144 56l80 40v96l-80 40-80-40V96z M64 96l80 40 80-40 M144 136v96' fill='none' stroke='{FG}' stroke-width='12' stroke-linejoin='round'/>",
    "plane": f"<path d='M40 200l80-80h128l-80 80z' fill='none' stroke='{FG}' stroke-width='12' stroke-linejoin='round'/>",
    "cylinder": f"<ellipse cx='144' cy='80' rx='64' ry='22' fill='none' stroke='{FG}' stroke-width='12'/><path d='M80 80v128a64 22 0 0 0 128 0V80' fill='none' stroke='{FG}' stroke-width='12'/>",
    "disk": f"<ellipse cx='144' cy='150' rx='96' ry='44' fill='{FG}'/>",
    "polygon": f"<path d='M144 52l88 64-34 104H90L56 116z' fill='none' stroke='{FG}' stroke-width='12' stroke-linejoin='round'/>",
    "bulb": f"<circle cx='144' cy='120' r='56' fill='{ACCENT}'/><rect x='120' y='180' width='48' height='36' rx='6' fill='{FG}'/>",
    "rays": f"<circle cx='144' cy='144' r='44' fill='{ACCENT}'/><path d='M144 40v40M144 208v40M40 144h40M208 144h40M70 70l28 28M190 190l28 28M70 218l28-28M190 98l28-28' stroke='{ACCENT}' stroke-width='12' stroke-linecap='round'/>",
    "spot": f"<path d='M120 56h48l56 176H64z' fill='{ACCENT}' opacity='0.8'/><rect x='112' y='40' width='64' height='28' rx='6' fill='{FG}'/>",
    "arrows": f"<path d='M72 60v140M144 60v140M216 60v140M52 180l20 32 20-32M124 180l20 32 20-32M196 180l20 32 20-32' fill='none' stroke='{ACCENT}' stroke-width='12' stroke-linecap='round' stroke-linejoin='round'/>",
    "panel": f"<rect x='64' y='64' width='160' height='160' fill='{ACCENT}' opacity='0.85'/><path d='M64 64l160 160M224 64L64 224' stroke='{FG}' stroke-width='6'/>",
    "camera": f"<rect x='48' y='96' width='148' height='104' rx='14' fill='{FG}'/><path d='M196 128l52-28v96l-52-28z' fill='{FG}'/><circle cx='100' cy='148' r='26' fill='#1d2733'/>",
    "lens": f"<path d='M144 48c44 40 44 152 0 192c-44-40-44-152 0-192z' fill='none' stroke='{FG}' stroke-width='14'/>",
    "frame": f"<rect x='56' y='80' width='176' height='128' fill='none' stroke='{FG}' stroke-width='12'/><path d='M56 120h176M56 168h176' stroke='{FG}' stroke-width='4'/>",
    "drop": f"<path d='M144 44c40 60 72 96 72 132a72 72 0 0 1-144 0c0-36 32-72 72-132z' fill='{FG}'/>",
    "layers": f"<path d='M144 60l96 44-96 44-96-44z' fill='{FG}'/><path d='M48 148l96 44 96-44M48 188l96 44 96-44' fill='none' stroke='{FG}' stroke-width='12' stroke-linejoin='round'/>",
    "checker": f"<path d='M64 64h80v80H64zM144 144h80v80h-80z' fill='{FG}'/><rect x='64' y='64' width='160' height='160' fill='none' stroke='{FG}' stroke-width='8'/>",
    "wave": f"<path d='M40 144c26-52 52-52 78 0s52 52 78 0 52-52 52-52' fill='none' stroke='{FG}' stroke-width='14' stroke-linecap='round'/>",
    "dots": f"<circle cx='96' cy='96' r='22' fill='{FG}'/><circle cx='192' cy='110' r='16' fill='{FG}'/><circle cx='120' cy='196' r='18' fill='{FG}'/><circle cx='200' cy='196' r='26' fill='{FG}'/>",
    "gradient": f"<defs><linearGradient id='SVGID_1' x1='0' x2='1'><stop offset='0' stop-color='#000000'/><stop offset='1' stop-color='{FG}'/></linearGradient></defs><rect x='48' y='96' width='192' height='96' fill='url(#SVGID_1)'/>",
    "globe": f"<circle cx='144' cy='144' r='92' fill='none' stroke='{FG}' stroke-width='12'/><path d='M52 144h184M144 52c-48 48-48 136 0 184c48-48 48-136 0-184' fill='none' stroke='{FG}' stroke-width='8'/>",
    "dome": f"<path d='M40 200a104 104 0 0 1 208 0z' fill='{FG}' opacity='0.85'/><path d='M32 200h224' stroke='{ACCENT}' stroke-width='12'/>",
    "sigma": f"<path d='M200 64H88l64 80-64 80h112' fill='none' stroke='{FG}' stroke-width='16' stroke-linecap='round' stroke-linejoin='round'/>",
    "hash": f"<path d='M112 56l-16 176M192 56l-16 176M64 112h168M56 176h168' stroke='{FG}' stroke-width='14' stroke-linecap='round'/>",
    "clock": f"<circle cx='144' cy='144' r='92' fill='none' stroke='{FG}' stroke-width='12'/><path d='M144 88v56l40 32' fill='none' stroke='{ACCENT}' stroke-width='12' stroke-linecap='round'/>",
    "pin": f"<path d='M144 248c-48-72-72-104-72-144a72 72 0 0 1 144 0c0 40-24 72-72 144z' fill='{FG}'/><circle cx='144' cy='104' r='24' fill='#1d2733'/>",
    "axes": f"<path d='M72 216V64M72 216h152M72 216l104-104' fill='none' stroke='{FG}' stroke-width='12' stroke-linecap='round'/><circle cx='176' cy='112' r='14' fill='{ACCENT}'/>",
    "tree": f"<path d='M144 40l72 112h-48l56 64H64l56-64H72z' fill='{FG}'/><rect x='132' y='216' width='24' height='32' fill='{ACCENT}'/>",
    "grass": f"<path d='M64 232c0-60 16-100 40-132M120 232c0-72 8-120 24-168M176 232c0-60 16-100 48-128' fill='none' stroke='{FG}' stroke-width='12' stroke-linecap='round'/>",
    "folder": f"<path d='M48 96h72l20 20h100v112H48z' fill='{FG}'/>",
    "film": f"<rect x='56' y='64' width='176' height='160' rx='8' fill='none' stroke='{FG}' stroke-width='12'/><path d='M96 64v160M192 64v160' stroke='{FG}' stroke-width='8'/>",
    "gear": f"<circle cx='144' cy='144' r='56' fill='none' stroke='{FG}' stroke-width='28' stroke-dasharray='22 14'/><circle cx='144' cy='144' r='24' fill='{FG}'/>",
    "nodes": f"<circle cx='80' cy='96' r='24' fill='{FG}'/><circle cx='208' cy='144' r='24' fill='{FG}'/><circle cx='80' cy='200' r='24' fill='{FG}'/><path d='M80 96L208 144L80 200' fill='none' stroke='{ACCENT}' stroke-width='8'/>",
    "up": f"<path d='M144 56l72 96h-44v80h-56v-80H72z' fill='{FG}'/>",
    "plus": f"<path d='M144 64v160M64 144h160' stroke='{FG}' stroke-width='28' stroke-linecap='round'/>",
    "minus": f"<path d='M64 144h160' stroke='{FG}' stroke-width='28' stroke-linecap='round'/>",
    "cross": f"<path d='M80 80l128 128M208 80L80 208' stroke='{FG}' stroke-width='24' stroke-linecap='round'/>",
    "eye": f"<path d='M32 144c64-80 160-80 224 0c-64 80-160 80-224 0z' fill='none' stroke='{FG}' stroke-width='12'/><circle cx='144' cy='144' r='32' fill='{FG}'/>",
    "eyeOff": f"<path d='M32 144c64-80 160-80 224 0c-64 80-160 80-224 0z' fill='none' stroke='{FG}' stroke-width='12'/><path d='M64 224L224 64' stroke='{ACCENT}' stroke-width='14'/>",
    "sheets": f"<rect x='72' y='48' width='120' height='152' rx='8' fill='none' stroke='{FG}' stroke-width='12'/><rect x='104' y='88' width='120' height='152' rx='8' fill='{FG}'/>",
    "question": f"<path d='M100 108a44 44 0 1 1 68 36c-16 12-24 20-24 44' fill='none' stroke='{FG}' stroke-width='24' stroke-linecap='round'/><circle cx='144' cy='228' r='14' fill='{FG}'/>",
    "info": f"<circle cx='144' cy='80' r='18' fill='{FG}'/><path d='M144 128v104' stroke='{FG}' stroke-width='28' stroke-linecap='round'/>",
    "menu": f"<path d='M64 88h160M64 144h160M64 200h160' stroke='{FG}' stroke-width='20' stroke-linecap='round'/>",
    "logo": f"<circle cx='144' cy='144' r='104' fill='none' stroke='{ACCENT}' stroke-width='12'/><path d='M104 80v128M104 150l64-70M126 128l48 80' fill='none' stroke='{FG}' stroke-width='22' stroke-linecap='round' stroke-linejoin='round'/>",
    "percent": f"<circle cx='96' cy='96' r='28' fill='none' stroke='{FG}' stroke-width='12'/><circle cx='192' cy='192' r='28' fill='none' stroke='{FG}' stroke-width='12'/><path d='M208 72L80 216' stroke='{FG}' stroke-width='14' stroke-linecap='round'/>",
    "spectrum": "<path d='M48 200h32V120H48zM88 200h32V88H88zM128 200h32V64h-32zM168 200h32V104h-32zM208 200h32V136h-32z' fill='none'/><rect x='48' y='120' width='32' height='80' fill='#7a3cff'/><rect x='88' y='88' width='32' height='112' fill='#2f7dff'/><rect x='128' y='64' width='32' height='136' fill='#39c552'/><rect x='168' y='104' width='32' height='96' fill='#f0d23a'/><rect x='208' y='136' width='32' height='64' fill='#f04a3a'/>",
    "thermo": f"<path d='M128 72a16 16 0 0 1 32 0v100a36 36 0 1 1-32 0z' fill='none' stroke='{FG}' stroke-width='12'/><circle cx='144' cy='200' r='20' fill='{ACCENT}'/>",
}

COLOR_DOTS = {"blueDot": "#2f7dff", "greenDot": "#39c552", "redDot": "#f04a3a", "yellowDot": "#f0d23a"}

FAMILY_TILE = {"geometry": "#27455c", "light": "#5c4a1f", "camera": "#3a3a52", "material": "#4a2f52",
               "texture": "#2f5240", "environment": "#1f4a5c", "maths": "#52432f", "path": "#3d4752",
               "pass": "#523030", "misc": "#333b44", "ui": "#2a2f36"}

# name: (family, glyph)
ICONS = {
    "areaLight": ("light", "panel"), "arrowDown": ("ui", "up"), "arrowLeft": ("ui", "up"),
    "arrowRight": ("ui", "up"), "arrowUp": ("ui", "up"), "autoSelectOff": ("ui", "eyeOff"),
    "autoSelectOn": ("ui", "eye"), "bevel": ("texture", "polygon"), "blendMaterial": ("material", "layers"),
    "blueDot": ("ui", None), "bumpMap": ("texture", "wave"), "camera": ("camera", "camera"),
    "carPaint": ("material", "ball"), "ceramic": ("material", "ball"), "checker": ("texture", "checker"),
    "clipPlane": ("geometry", "plane"), "clone": ("ui", "sheets"), "cloneAll": ("ui", "sheets"),
    "cloneOne": ("ui", "sheets"), "closeDisabled": ("ui", "cross"), "closeHovered": ("ui", "cross"),
    "closeNormal": ("ui", "cross"), "closePressed": ("ui", "cross"), "color": ("texture", "drop"),
    "colorBlend": ("texture", "layers"), "colorRamp": ("texture", "gradient"),
    "complexIor": ("material", "spectrum"), "complexLayer": ("material", "layers"),
    "complexMaterial": ("material", "ball"), "complexSheet": ("material", "sheets"),
    "conductor": ("material", "ball"), "copy": ("ui", "sheets"), "cube": ("geometry", "cube"),
    "cylinder": ("geometry", "cylinder"), "dateTime": ("maths", "clock"), "dielectric": ("material", "lens"),
    "dir": ("path", "folder"), "directionalLight": ("light", "arrows"), "disableDome": ("environment", "dome"),
    "disk": ("geometry", "disk"), "emitter": ("material", "bulb"), "emitterProjector": ("material", "spot"),
    "environment": ("environment", "globe"), "export": ("ui", "up"), "fileTexture": ("texture", "frame"),
    "filterCaustics": ("maths", "lens"), "flakes": ("texture", "dots"), "geometry": ("geometry", "cube"),
    "glass": ("material", "lens"), "gold": ("material", "ball"), "grass": ("geometry", "grass"),
    "grassPlane": ("geometry", "grass"), "greenDot": ("ui", None), "grid": ("texture", "hash"),
    "groundPlane": ("geometry", "plane"), "hamburgerMenu": ("ui", "menu"), "help": ("ui", "question"),
    "hidden": ("ui", "eyeOff"), "imageDome": ("environment", "dome"), "import": ("ui", "up"),
    "info": ("ui", "info"), "inherit": ("ui", "nodes"), "instancer": ("geometry", "dots"),
    "korvel": ("ui", "logo"), "korvel_b": ("ui", "logo"), "lambert": ("material", "ball"),
    "layer": ("material", "layers"), "layeredConductor": ("material", "layers"),
    "layeredDielectric": ("material", "layers"), "layers": ("material", "layers"), "lens": ("camera", "lens"),
    "lensFilter": ("camera", "lens"), "light": ("light", "bulb"), "liveLights": ("pass", "bulb"),
    "location": ("maths", "pin"), "material": ("material", "ball"), "materials": ("material", "layers"),
    "maths": ("maths", "sigma"), "mesh": ("geometry", "polygon"), "metal": ("material", "ball"),
    "minusSign": ("ui", "minus"), "misc": ("misc", "gear"), "missing": ("misc", "question"),
    "node": ("misc", "nodes"), "nodeHelp": ("ui", "question"), "noise": ("texture", "dots"),
    "normalMap": ("texture", "wave"), "nullMaterial": ("material", "cross"), "number": ("maths", "hash"),
    "orenNayar": ("material", "ball"), "panel": ("ui", "frame"), "pass": ("pass", "film"),
    "paste": ("ui", "sheets"), "path": ("path", "folder"), "pbr": ("material", "layers"),
    "percent": ("maths", "percent"), "plane": ("geometry", "plane"), "plastic": ("material", "ball"),
    "plusSign": ("ui", "plus"), "pointLight": ("light", "rays"), "polygon": ("geometry", "polygon"),
    "polypropylene": ("material", "ball"), "postEffect": ("pass", "gradient"),
    "principled": ("material", "ball"), "quickMaterial": ("material", "ball"), "rampInOut": ("maths", "axes"),
    "randomColor": ("texture", "dots"), "randomNumber": ("maths", "dots"), "redDot": ("ui", None),
    "refMaterial": ("material", "nodes"), "reference": ("misc", "nodes"), "region": ("camera", "frame"),
    "remove": ("ui", "cross"), "renderFlags": ("misc", "checker"), "renderPass": ("pass", "film"),
    "rgbXform": ("texture", "spectrum"), "scalarToVector": ("maths", "axes"), "scatter": ("geometry", "dots"),
    "scattering": ("texture", "dots"), "scratches": ("texture", "grass"), "sensor": ("camera", "frame"),
    "settings": ("misc", "gear"), "sheet": ("material", "sheets"), "skyDome": ("environment", "dome"),
    "spd": ("texture", "spectrum"), "spectrum": ("texture", "spectrum"), "sphere": ("geometry", "sphere"),
    "spotLight": ("light", "spot"), "stackMaterial": ("material", "layers"), "string": ("maths", "menu"),
    "subdivision": ("geometry", "polygon"), "subsurface": ("material", "drop"), "sun": ("light", "rays"),
    "swapOrientation": ("ui", "up"), "temperature": ("texture", "thermo"), "texform": ("texture", "axes"),
    "texture": ("texture", "checker"), "thicknessMap": ("texture", "gradient"), "thinFilm": ("texture", "wave"),
    "timeSpan": ("maths", "clock"), "tonemapping": ("pass", "gradient"), "tree": ("geometry", "tree"),
    "triplanar": ("texture", "cube"), "uber": ("material", "ball"), "urethane": ("material", "ball"),
    "vectorToScalar": ("maths", "axes"), "visible": ("ui", "eye"), "volumetricMaterial": ("material", "globe"),
    "voronoi": ("texture", "polygon"), "water": ("material", "drop"), "xform": ("geometry", "axes"),
    "yellowDot": ("ui", None),
}

ROTATE = {"arrowDown": 180, "arrowLeft": 270, "arrowRight": 90, "export": 0, "import": 180,
          "swapOrientation": 90}
TINTS = {"gold": "#d4a640", "metal": "#a8b2bc", "carPaint": "#c0392b", "ceramic": "#f2efe6",
         "plastic": "#3a8fd6", "urethane": "#7fc6a4", "polypropylene": "#e0e0d0", "lambert": "#b0b0b0",
         "orenNayar": "#9a8f84", "principled": "#d07a4a", "uber": "#6fa8dc", "quickMaterial": "#9fd67a",
         "conductor": "#c8ccd0", "complexMaterial": "#b084d6", "material": "#e8eef4"}


def icon(name, family, glyph):
    if glyph is None:
        body = f"<circle cx='144' cy='144' r='96' fill='{COLOR_DOTS[name]}'/>"
        return HEAD + ("<svg xmlns='http://www.w3.org/2000/svg' width='288' height='288' "
                       f"viewBox='0 0 288 288'>{body}</svg>\n")
    art = GLYPHS[glyph]
    if name in TINTS:
        art = art.replace(f"fill='{FG}'", f"fill='{TINTS[name]}'", 1)
    if name in ROTATE and ROTATE[name]:
        art = f"<g transform='rotate({ROTATE[name]} 144 144)'>{art}</g>"
    if name.startswith("close"):
        shade = {"closeDisabled": "0.35", "closeHovered": "1", "closeNormal": "0.8", "closePressed": "0.6"}
        art = f"<g opacity='{shade[name]}'>{art}</g>"
    size = 64 if name == "korvel_b" else 288
    tile = f"<rect x='8' y='8' width='272' height='272' rx='48' fill='{FAMILY_TILE[family]}'/>"
    return HEAD + (f"<svg xmlns='http://www.w3.org/2000/svg' width='{size}' height='{size}' "
                   f"viewBox='0 0 288 288'>{tile}{art}</svg>\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (family, glyph) in sorted(ICONS.items()):
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8", newline="\n") as f:
            f.write(icon(name, family, glyph))
    print(len(ICONS), "icons")


if __name__ == "__main__":
    main()
