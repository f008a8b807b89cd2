"""Labels, help texts and editor keys that the node types' own definitions give.

complete_knd.py applies these onto the document: TYPE_TEXTS to the node types, INPUT_KEYS
and OUTPUT_KEYS to inputs and outputs (a dotted name reaches a member of an object input).
Every text here is quoted from the node type's own definition, or read back from what the host
plug-in derives from the definitions (its accepted-type lists, the light's extension list),
except the complexIor help texts of type, ext and data, which are worded here.
"""


def en(text):
    return {'en': text}


ROUGHNESS_HELP = en('The roughness of the surface.')
TRANSLUCENCE_HELP = en('The degree to which light tends to bounce into, or out of, the material.')
DEPTH_HELP = en('The depth at which color will visibly match the specified transmittance color.')
SUN_DIR_HELP = en('Returns the sun direction, according to dateTime & location if present, '
                  'otherwise positive Z. This value is then multiplied by the transform of the '
                  'first instance of this node, if it is in the hierarchy.')

TYPE_TEXTS = {
    'pbr': {'label': en('PBR')},
    'quickMaterial': {'label': en('Quick'), 'help': en(
        'The Quick material may be set to one of several types, each exposing a small set of '
        'attributes applicable to the chosen type.')},
    'dateTime': {'label': en('Date & Time')},
    'reference': {'help': en('This node references model files at render time.')},
    'refMaterial': {'help': en('A material node that can reference another material node, or a '
                               'korvel file.')},
    'refNode': {'help': en('A node that can reference another node, or a korvel file.')},
    'path': {'help': en('Represents a file path, split into directory, file name, and extension. '
                        "For input paths, use '*' to allow matching based on file name alone.")},
    'spd': {'label': en('SPD'), 'help': en(
        'Specifies an SPD (Spectral Power Distribution) for use in emitters. Note that faithful '
        'reproduction of the measured data requires choosing Unit=Source and Energy=1 in your '
        'emitter, though you are free to use other Units & Energy for artistic purposes.')},
    'solarContext': {'help': en('This represents a particular solar state defined by date, time, '
                                'and location.')},
    'gratingFilter': {'help': en('This lens filter, which is only used when aperture diffraction '
                                 'is enabled, simulates grate-diffraction effects.')},
}

COLOR_SOURCES = ['texture', 'maths', 'complexIor']

INPUT_KEYS = {
    'path': {
        'dir': {'help': en('The directory, either absolute or relative, where the file may be '
                           'located. For input paths, if the directory does not exist, the '
                           'renderer will attempt to use the current scene (ksa/ksx, or plugin '
                           'host file) location.')},
        'file': {'help': en('The name of the file, excluding extension.')},
        'ext': {'help': en("The file extension. For input files, choosing '*' will allow any "
                           'file to match, based on file name alone.')},
    },
    'refNode': {
        'node': {'help': en('A node to reference. When set, this takes precedence over the '
                            'path.')},
        'ext': {'help': en('The path to a ksa/ksx/ksz file.')},
    },
    'refMaterial': {
        'node': {'type': 'node', 'accepts': ['material'], 'help': en(
            'A material node to reference. Takes precedence over path-based reference.')},
    },
    'randomNumber': {
        'seed': {'help': en('Seed for the pseudorandom generator. A value of -1 means to use a '
                            'seed based on the hash of the current instance, in order to obtain a '
                            'consistent per instance value.')},
    },
    'texture': {
        'uvCoord': {'accepts': ['texform'], 'label': en('UV Coord')},
    },
    'texture3d': {
        'xform': {'min': -1e11, 'max': 1e11, 'help': en(
            'A transform applied to the mapping. Scale of 1 projects textures at 1 meter in size '
            'when using the Uniform or World spaces.')},
    },
    'fileTexture': {
        'borderColor': {'accepts': ['texture', 'maths']},
        'orientation': {'enum': {'labels': en([
            'Normal', 'Use EXIF value', 'Flip horizontally', 'Rotate 180°', 'Flip vertically',
            'Transpose', 'Rotate 90° right', 'Transverse', 'Rotate 90° left'])}},
    },
    'flakes': {
        'distribution': {'enum': {'values': ['cellNoise', 'vonMisesFisher'],
                                  'labels': en(['Cell Noise', 'von Mises-Fisher'])}},
    },
    'bumpMap': {
        'normal': {'label': en('Bump/normal')},
    },
    'normalMap': {
        'normal': {'label': en('Bump/normal')},
        'flipRed': {'label': en('Flip R')},
        'flipGreen': {'label': en('Flip G')},
        'fullRangeBlue': {'label': en('Full-range B')},
    },
    'displacementMap': {
        'height': {'rt': False},
        'offset': {'rt': False},
    },
    'checker': {
        'color1': {'label': en('Color 1')},
        'color2': {'label': en('Color 2')},
    },
    'material': {
        'opacity': {'prec': 1, 'units': '%'},
        'id': {'label': en('Material ID')},
        'normal': {'accepts': ['normalTexture'], 'label': en('Bump/normal')},
        'bevel': {'accepts': ['bevel']},
    },
    'principled': {
        'base.color': {'accepts': COLOR_SOURCES},
        'base.metallic': {'step': 0.01, 'prec': 4},
        'base.metallicRoughness': {'step': 1, 'prec': 4, 'units': '%',
                                   'label': en('Metallic Rough.')},
        'specular.ior': {'prec': 4, 'step': 0.05, 'label': en('IOR')},
        'specular.roughness': {'prec': 4, 'step': 1, 'units': '%'},
        'transmission.color': {'accepts': COLOR_SOURCES},
        'transmission.ior': {'prec': 4, 'step': 0.05, 'label': en('IOR'),
                             'accepts': ['complexIor']},
        'transmission.roughness': {'prec': 4, 'step': 1, 'units': '%'},
        'transmission.depth': {'prec': 2, 'step': 0.1, 'units': 'cm'},
        'subsurface.color': {'accepts': ['texture', 'maths']},
        'subsurface.scale': {'prec': 4, 'step': 0.05},
        'subsurface.anisotropy': {'step': 0.001, 'prec': 4},
    },
    'uber': {
        'base.color': {'accepts': COLOR_SOURCES},
        'base.diffuseRoughness': {'prec': 4, 'step': 1, 'units': '%',
                                  'label': en('Diffuse Rough.')},
        'base.metallic': {'step': 0.01, 'prec': 4},
        'base.metallicRoughness': {'step': 1, 'prec': 4, 'units': '%',
                                   'label': en('Metallic Rough.')},
        'base.anisotropy': {'prec': 2, 'step': 1, 'units': '%'},
        'base.rotation': {'prec': 2, 'step': 1},
        'specular.ior': {'prec': 4, 'step': 0.05, 'label': en('IOR')},
        'specular.roughness': {'prec': 4, 'step': 1, 'units': '%'},
        'specular.anisotropy': {'prec': 2, 'step': 1, 'units': '%'},
        'specular.rotation': {'prec': 2, 'step': 1},
        'thinMedium.color': {'accepts': COLOR_SOURCES},
        'thinMedium.albedo': {'prec': 5, 'step': 0.05},
        'thinMedium.anisotropy': {'step': 0.001, 'prec': 5},
        'thinFilm.thickness': {'units': 'nm', 'label': en('Thickness'), 'accepts': ['rampInOut']},
        'thinFilm.ior': {'prec': 4, 'step': 0.05, 'label': en('IOR')},
        'transmission.color': {'accepts': COLOR_SOURCES},
        'transmission.ior': {'prec': 4, 'step': 0.05, 'label': en('IOR'),
                             'accepts': ['complexIor']},
        'transmission.roughness': {'prec': 4, 'step': 1, 'units': '%'},
        'transmission.anisotropy': {'prec': 2, 'step': 1, 'units': '%'},
        'transmission.rotation': {'prec': 2, 'step': 1},
        'transmission.depth': {'prec': 2, 'step': 0.1, 'units': 'cm'},
        'transmission.abbe': {'prec': 3, 'step': 1, 'units': 'V'},
        'subsurface.color': {'accepts': ['texture', 'maths']},
        'subsurface.scale': {'prec': 4, 'step': 0.05},
        'subsurface.anisotropy': {'step': 0.001, 'prec': 4},
    },
    'carPaint': {
        'color': {'accepts': ['texture', 'maths']},
        'metallic': {'prec': 3, 'step': 0.001},
        'roughness': {'prec': 3, 'step': 0.001},
        'candy': {'prec': 3, 'step': 0.001},
        'flakes.strength': {'prec': 3, 'step': 0.001},
        'flakes.size': {'prec': 4, 'step': 0.0001},
        'flakes.density': {'prec': 3, 'step': 0.001},
        'flakes.deviation': {'prec': 3, 'step': 0.001},
        'orangePeel.strength': {'prec': 3, 'step': 0.001},
        'orangePeel.size': {'prec': 4, 'step': 0.0001},
        'orangePeel.smoothness': {'prec': 3, 'step': 0.001},
        'orangePeel.randomness': {'prec': 3, 'step': 0.001},
        'scratches.size': {'prec': 4, 'step': 0.0001},
        'scratches.width': {'prec': 3, 'step': 0.001},
        'scratches.depth': {'prec': 3, 'step': 0.001},
    },
    'pbr': {
        'specularity': {'prec': 4, 'step': 0.05},
        'variation': {'prec': 2, 'step': 0.01},
        'borderColor': {'accepts': ['texture', 'maths']},
        'uvCoord': {'accepts': ['texform'], 'label': en('UV Coord')},
        # declared again by pbr itself, keeping the base's accepted types
        'normal': {'type': 'vec3', 'label': en('Bump/normal')},
        'normalStrength': {'step': 0.01, 'prec': 2, 'label': en('Strength')},
        'normalFlipRed': {'label': en('Flip R')},
        'normalFlipGreen': {'label': en('Flip G')},
        'rgbXform': {'accepts': ['rgbXform'], 'label': en('RGB Xform')},
        'xform': {'step': 0.01, 'prec': 3, 'label': en('Transform')},
        'projection': {'enum': {'labels': en([
            'Surface', 'Cubic', 'Planar', 'Spherical', 'Cylindrical', 'Screen', 'Screen Fit'])}},
        'overrides.aniso': {'label': en('Anisotropy')},
        'overrides.anisoRotation': {'label': en('Rotation')},
        'overrides.ao': {'label': en('AO')},
    },
    'quickMaterial': {
        'color': {'accepts': COLOR_SOURCES},
        'roughness': {'prec': 2, 'step': 1, 'units': '%'},
        'specularity': {'prec': 2, 'step': 0.01},
        'translucence': {'prec': 2, 'step': 0.01, 'help': TRANSLUCENCE_HELP},
        'topcoat': {'accepts': ['layer']},
        'metalAnisotropy': {'prec': 2, 'step': 1, 'units': '%', 'label': en('Anisotropy'),
                            'help': en('The anisotropy of the surface. Default 0 isotropic. 100% '
                                       'is maximum anisotropy. Rotation parameter can be used to '
                                       'control the anisotropy angle.')},
        'metalRotation': {'prec': 2, 'step': 1, 'label': en('Rotation'),
                          'help': en('Rotation of tangent surface.')},
        'glassIor': {'prec': 2, 'step': 0.01, 'label': en('IOR'), 'accepts': ['complexIor']},
        'glassDepth': {'prec': 4, 'step': 0.01, 'units': 'cm', 'label': en('Depth'),
                       'help': DEPTH_HELP},
        'gemType': {'label': en('Type'),
                    'help': en('Color and IOR will be used when Type is set to Custom.')},
        'gemIor': {'prec': 3, 'step': 0.01, 'label': en('IOR'), 'accepts': ['complexIor']},
        'archGlassIor': {'prec': 2, 'step': 0.01, 'label': en('IOR')},
        'archGlassFilmWeight': {'prec': 2, 'step': 0.01, 'label': en('Film Weight'), 'help': en(
            'Values greater than zero will apply a metallic film to the glass.')},
        'archGlassFilmColor': {'label': en('Film Color'), 'help': en(
            'The color of metallic film to apply. You may also connect a Complex IOR node '
            'here.')},
        'liquidIor': {'prec': 2, 'step': 0.01, 'label': en('IOR'), 'accepts': ['complexIor']},
        'liquidDepth': {'prec': 4, 'step': 0.01, 'units': 'dm', 'label': en('Depth'),
                        'help': DEPTH_HELP},
        'emitterUnit': {'enum': {'labels': en([
            'Lumen (lm)', 'Lux (lm/m²)', 'Candela (lm/sr)', 'Luminance - Nit (lm/m²sr)',
            'Watts (W)', 'Radiant Excitance (W/m²)', 'Radiant Intensity (W/sr)',
            'Radiance (W/m²sr)', 'Source'])},
                        'label': en('Unit'),
                        'help': en('The unit of energy to use for this emitter.')},
        'emitterEnergy': {'prec': 3, 'step': 1, 'label': en('Energy'), 'help': en(
            'The energy value (the meaning of which changes based on Unit) to use for this '
            'emitter.')},
        'leafHue': {'prec': 3, 'step': 0.01, 'label': en('Hue')},
        'leafSaturation': {'prec': 3, 'step': 0.01, 'label': en('Saturation')},
    },
    'glass': {
        'roughness': {'units': '%', 'help': ROUGHNESS_HELP},
        'ior': {'prec': 2, 'step': 0.1, 'label': en('IOR'), 'accepts': ['complexIor']},
    },
    'water': {
        'ior': {'prec': 4, 'step': 0.05, 'label': en('IOR'), 'accepts': ['complexIor'],
                'help': en('The index of refraction of the surface (affects both reflection & '
                           'refraction).')},
    },
    'ceramic': {
        'roughness': {'units': '%', 'prec': 2, 'step': 1},
        'specularity': {'prec': 4, 'step': 0.05},
    },
    'plastic': {
        'roughness': {'units': '%', 'prec': 2, 'step': 1},
        'specularity': {'prec': 4, 'step': 0.05},
    },
    # Our own wording: the presets' source and the advice on its two text forms.
    'complexIor': {
        'type': {'help': en('A measured material, or Use Path / Use Data for data of your own. '
                            'The presets come from the selection of data for 3D artists of the '
                            'public refractive-index database (refractiveindex.info, CC0).')},
        'ext': {'help': en('The extension of the IOR file. From the refractive-index database, '
                           'prefer its tab-separated text export (wl n / wl k) to its YAML '
                           "'tabulated nk' form, which is read less reliably.")},
        'data': {'help': en('IOR data as text, used when Type is Use Data and no tables are '
                            'given: the refractive-index database\'s tab-separated text export '
                            "(more reliable than its YAML 'tabulated nk' form), or spectral "
                            'XML. Wavelengths in micrometres.')},
    },
    'metal': {
        'type': {'help': en("Choose a type based on complex IOR, or 'Custom' to use a custom "
                            'color.')},
        'color': {'help': en('Color and amount reflected energy by the material.')},
        'roughness': {'units': '%', 'prec': 2, 'step': 1, 'help': ROUGHNESS_HELP},
    },
    'urethane': {
        'translucence': {'step': 0.01, 'prec': 2, 'help': TRANSLUCENCE_HELP},
        'roughness': {'step': 1, 'prec': 2, 'units': '%', 'help': ROUGHNESS_HELP},
    },
    'polypropylene': {
        'roughness': {'step': 1, 'prec': 2, 'units': '%', 'help': ROUGHNESS_HELP},
    },
    'spd': {
        'path': {'accepts': ['inputPath'], 'help': en(
            'Overrides Data and Type. Expects a list of wavelength/radiance pairs, one pair per '
            'line, tab-separated.')},
        'data': {'help': en('Overrides Type. Expects a list of wavelength/radiance pairs, one '
                            'pair per line, tab-separated.')},
    },
    'location': {
        'city': {'help': en('Choose from the list to set Latitude and Longitude.')},
        'latitude': {'prec': 2, 'step': 1, 'units': '°'},
        'longitude': {'prec': 2, 'step': 1, 'units': '°'},
    },
    'solarContext': {
        'day': {'type': 'uint', 'help': en('Day begins at 1 (i.e. the first of March == 1).')},
        'month': {'enum': {'labels': {'es': [
            'Enero', 'Febrero', 'Marzo', 'Abril', 'Mayo', 'Junio', 'Julio', 'Agusto',
            'Septiembre', 'Octubre', 'Noviembre', 'Diciembre']}}},
        'hour': {'type': 'uint', 'units': 'H'},
        'minute': {'type': 'uint', 'units': 'M'},
        'second': {'type': 'uint', 'units': 'S'},
        'useDst': {'label': en('DST'), 'help': en(
            'DST (Daylight Savings Time) usage changes by locality, so you must specify whether '
            'to make use of it.')},
        'city': {'enum': {'values': 'city_enumValues'}},
        'latitude': {'prec': 2, 'step': 1, 'units': '°'},
        'longitude': {'prec': 2, 'step': 1, 'units': '°'},
        'rotation': {'step': 1, 'prec': 2, 'units': '°',
                     'help': en('Rotates the natural North direction.')},
        'horizon': {'step': 0.2, 'prec': 2, 'units': '°',
                    'help': en('Extend the sun in the horizon.')},
        'direction': {'accepts': ['xform'], 'help': en(
            'An optional xform to define the sun direction. Note that the xform must appear '
            'somewhere under the world node.')},
        'dateTime': {'accepts': ['dateTime'], 'help': en(
            'An optional dateTime node which (when a location node is also present) overrides '
            'the sun direction.')},
        'location': {'accepts': ['location'], 'help': en(
            'An optional location node which (when a dateTime node is also present) overrides '
            'the sun direction.')},
    },
    'sun': {
        'size': {'units': '°'},
    },
    'iesLight': {
        'ext': {'enum': {'values': ['.ies', '.ldt', '*']}},
    },
    'skyDome': {
        'turbidity': {'step': 0.1},
    },
    'gratingFilter': {
        'type': {'rt': False},
        'resolution': {'type': 'uint', 'rt': False},
        'rotation': {'prec': 2, 'units': '°', 'rt': False},
        'opacity': {'prec': 2, 'units': '%', 'rt': False},
        'lineThickness': {'type': 'uint', 'rt': False, 'label': en('Thickness'), 'help': en(
            'The thickness of lines for Parallel and Star types.')},
        'lineSpacing': {'type': 'uint', 'rt': False, 'label': en('Spacing'), 'help': en(
            'Spacing between lines for Parallel and Star types. Resolution must be a multiple of '
            'line spacing.')},
        'randomLines': {'type': 'uint', 'rt': False, 'help': en(
            'The number of lines to generate for the Random type.')},
    },
    'temperature': {
        'value': {'prec': 0, 'step': 1, 'units': 'K', 'label': {'es': 'Temperatura'},
                  'help': en('Temperature.')},
    },
}

OUTPUT_KEYS = {
    'solarContext': {
        'outAngles': {'help': en('Returns sun { altitude, azimuth }. Depends on the presence of '
                                 'dateTime & location nodes.')},
        'outDir': {'help': SUN_DIR_HELP},
        'outXform': {'help': SUN_DIR_HELP},
    },
}

# Node types each input accepts, read back from the accepted-type lists the host plug-in builds
# from the definitions (the named types only; their derived types are accepted through them).
# Placed on the type that declares the input.
ACCEPTS = {
    'solarContext': {
        'direction': ['xform'],
        'location': ['location'],
        'dateTime': ['dateTime'],
    },
    'xform': {
        'subdivision': ['subdivision'],
        'material': ['material'],
        'renderFlags': ['renderFlags'],
        'children': ['xform', 'camera', 'geometry'],
    },
    'instancer': {
        'materials.material': ['material'],
        'channels.texture': ['texture', 'pbr'],
    },
    'reference': {
        'materials.material': ['material'],
        'channels.texture': ['texture', 'pbr'],
        'children': ['xform', 'camera', 'geometry'],
    },
    'clipPlane': {
        'modifiers': ['modifier'],
    },
    'disk': {
        'modifiers': ['modifier'],
    },
    'polygon': {
        'modifiers': ['modifier'],
    },
    'cylinder': {
        'modifiers': ['modifier'],
    },
    'sphere': {
        'modifiers': ['modifier'],
    },
    'plane': {
        'modifiers': ['modifier'],
    },
    'groundPlane': {
        'material': ['material'],
        'modifiers': ['modifier'],
    },
    'terrain': {
        'map': ['inputImagePath'],
    },
    'box': {
        'modifiers': ['modifier'],
    },
    'grassPlane': {
        'modifiers': ['modifier'],
    },
    'grass': {
        'material': ['material'],
    },
    'ribbon': {
        'modifiers': ['modifier'],
    },
    'blobSystem': {
        'modifiers': ['modifier'],
    },
    'generator': {
        'surfaces': ['mesh'],
        'materials.material': ['material'],
        'channels.texture': ['texture', 'pbr'],
        'children': ['xform'],
    },
    'camera': {
        'lens': ['lens'],
        'region': ['region'],
        'sensor': ['sensor'],
    },
    'lens': {
        'filters': ['lensFilter'],
    },
    'sensor': {
        'tonemapping': ['tonemapping'],
    },
    'light': {
        'color': ['texture', 'maths'],
    },
    'pointLight': {
        'modifiers': ['modifier'],
    },
    'directionalLight': {
        'modifiers': ['modifier'],
    },
    'sun': {
        'modifiers': ['modifier'],
    },
    'spotLight': {
        'modifiers': ['modifier'],
    },
    'areaLight': {
        'modifiers': ['modifier'],
    },
    'iesLight': {
        'modifiers': ['modifier'],
    },
    'texture': {
        'uvCoord': ['texform'],
    },
    'spd': {
        'path': ['inputPath'],
    },
    'fileTexture': {
        'borderColor': ['texture', 'maths'],
    },
    'normalMap': {
        'borderColor': ['texture', 'maths'],
        'map': ['texture'],
    },
    'thinFilm': {
        'thickness': ['rampInOut', 'thicknessMap'],
    },
    'material': {
        'bevel': ['bevel'],
        'normal': ['normalTexture'],
    },
    'substrate': {
        'layer': ['layer'],
    },
    'surface': {
        'thinFilm': ['thinFilm'],
    },
    'medium': {
        'scattering': ['scattering'],
    },
    'conductor': {
        'reflectance': ['texture', 'maths', 'complexIor'],
    },
    'dielectric': {
        'ior': ['complexIor'],
    },
    'orenNayar': {
        'reflectance': ['texture', 'maths'],
    },
    'subsurface': {
        'color': ['texture', 'maths'],
    },
    'principled': {
        'base.color': ['texture', 'maths', 'complexIor'],
        'transmission.color': ['texture', 'maths', 'complexIor'],
        'transmission.ior': ['complexIor'],
        'subsurface.color': ['texture', 'maths'],
    },
    'uber': {
        'base.color': ['texture', 'maths', 'complexIor'],
        'transmission.color': ['texture', 'maths', 'complexIor'],
        'thinMedium.color': ['texture', 'maths', 'complexIor'],
        'thinFilm.thickness': ['rampInOut'],
        'subsurface.color': ['texture', 'maths'],
        'transmission.ior': ['complexIor'],
    },
    'pbr': {
        'borderColor': ['texture', 'maths'],
        'overrides.metallic': ['inputImagePath', 'fileTexture'],
        'overrides.specular': ['inputImagePath', 'fileTexture'],
        'normal': ['normalTexture'],
        'overrides.bump': ['inputImagePath', 'bumpMap'],
        'overrides.ao': ['inputImagePath', 'fileTexture'],
        'overrides.normal': ['inputImagePath', 'normalTexture'],
        'overrides.scattering': ['inputImagePath', 'fileTexture'],
        'overrides.glossiness': ['inputImagePath', 'fileTexture'],
        'overrides.emission': ['inputImagePath', 'fileTexture'],
        'overrides.roughness': ['inputImagePath', 'fileTexture'],
        'rgbXform': ['rgbXform'],
        'overrides.aniso': ['inputImagePath', 'fileTexture'],
        'overrides.opacity': ['inputImagePath', 'fileTexture'],
        'uvCoord': ['texform'],
        'overrides.color': ['inputImagePath', 'fileTexture'],
        'overrides.anisoRotation': ['inputImagePath', 'fileTexture'],
        'overrides.displacement': ['inputImagePath', 'displacementMap'],
    },
    'blendMaterial': {
        'materials.material': ['substrate', 'sheet', 'quickMaterial', 'principled', 'uber', 'pbr',
                               'carPaint'],
    },
    'quickMaterial': {
        'liquidIor': ['complexIor'],
        'color': ['texture', 'maths', 'complexIor'],
        'glassIor': ['complexIor'],
        'gemIor': ['complexIor'],
        'topcoat': ['layer'],
    },
    'lambert': {
        'reflectance': ['texture', 'maths'],
    },
    'emitter': {
        'projector': ['emitterProjector'],
        'color': ['texture', 'maths'],
        'caustics': ['filterCaustics'],
        'radius': ['rampInOut'],
    },
    'glass': {
        'ior': ['complexIor'],
    },
    'water': {
        'ior': ['complexIor'],
    },
    'carPaint': {
        'color': ['texture', 'maths'],
    },
    'refMaterial': {
        'node': ['material'],
    },
    'imageDome': {
        'overrides.illumination': ['environment', 'inputImagePath'],
        'overrides.background': ['environment', 'inputImagePath'],
        'overrides.reflection': ['environment', 'inputImagePath'],
        'overrides.refraction': ['environment', 'inputImagePath'],
    },
    'renderPass': {
        'overridePath': ['outputImagePath'],
    },
    'beautyPass': {
        'denoisedOverridePath': ['outputImagePath'],
    },
    'liveLights': {
        'groups.elements': ['emitter', 'xform', 'environment', 'sun'],
    },
    'lightPass': {
        'excludes': ['xform', 'light', 'emitter', 'liveLights'],
        'includes': ['xform', 'light', 'emitter', 'liveLights'],
    },
    'settings': {
        'overrideMaterial': ['material'],
        'sun': ['sun'],
        'groundPlane': ['groundPlane'],
        'noiseAndGrain': ['postEffect'],
        'extraPasses': ['renderPass'],
        'liveLights': ['liveLights'],
        'environment': ['environment'],
        'camera': ['camera'],
        'defaultMaterial': ['material'],
        'beautyPass': ['beautyPass'],
    },
}
