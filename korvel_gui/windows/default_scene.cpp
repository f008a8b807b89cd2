/*
 * Fills a scene with starting content, from a scene file if one can be read and else from the text
 * built in here.
 */
#include "korvel_gui/windows/default_scene.h"

#include "hl/path.h"
#include "korvel_gui/windows/render_window.h"

namespace hl::gui {

// The _meta pos, rot and sca entries restate the xform matrix, so an edit must change both. For
// the sphere, rot 2.007 is 115 degrees in radians, whose cosine, -0.4226, opens the matrix. Its
// height of 0.025 equals its radius, so it touches z = 0.
const char* const kDefaultSceneText = R"(
# korvel scene
# version: 20200620
# time: 2020-12-17T15:55:01-0600

global global:
  .states[*] = state;
state state:
  .settings = settings;
  .world = world;
settings settings:
  .beautyPass = beautyPass;
  .camera = camera;
  .environment = colorDome;
  .iprScale = 100f;
  .threads = -1;
xform world:
  .children[*] = cameraXform;
  .children[*] = sphereXform;
  .children[*] = planeXform;
  .steps[0].__sca = vec3(1 1 1);
  ._meta.steps.xform.sca = vec3(1 1 1);
camera camera:
  .lens = thinLens;
  .resolution = vec2(960 540);
  .sensor = sensor;
xform cameraXform:
  .name = "camera";
  .children[*] = camera;
  .steps[0].xform = mat4(0.009135454576 0.00406736643 -0 0 0.000706290769 -0.001586355039 -0.00984807753 0 -0.004005573992 0.008996666486 -0.001736481775 0 0.079123011013 -0.177713192384 0.059301118485 1);
  ._meta.steps.xform.pos = pos3(0.079123011013 -0.177713192384 0.059301118485);
  ._meta.steps.xform.rot = vec3(-1.745329251983 -0 0.418879020427);
  ._meta.steps.xform.sca = vec3(0.009999999999 0.01 0.009999999991);
sensor sensor:
thinLens thinLens:
  .steps[0].fStop = 32f;
  .steps[0].focalLen = 50f;
  .steps[0].focusDist = 0.1727f;
sphere sphere:
  .radius = 0.025f;
xform sphereXform:
  .name = "sphere";
  .children[*] = sphere;
  .steps[0].xform = mat4(-0.422618261741 0.906307787037 0 0 -0.906307787037 -0.422618261741 0 0 0 0 1 0 0 0 0.025 1);
  ._meta.steps.xform.pos = pos3(0 0 0.025);
  ._meta.steps.xform.rot = vec3(0 0 2.007128639793);
  ._meta.steps.xform.sca = vec3(1 1 1);
plane plane:
  .sizeX = 0.5f;
  .sizeY = 0.5f;
xform planeXform:
  .name = "plane";
  .children[*] = plane;
  ._meta.steps.xform.sca = vec3(1 1 1);
colorDome colorDome:
beautyPass beautyPass:
)";

void RenderWindow::createDefaultScene(hl::korvel_sdk::Scene target) {
    // Both scopes last until the function returns and so enclose the read as well as the fallback
    // parse. The undo scope, declared second, closes first.
    hl::korvel_sdk::Scene::EventScope events(target);
    hl::korvel_sdk::Scene::UndoScope undoScope(target, hl::String(), hl::String());
    // One file is tried, not two: a template that exists but fails to read leads straight to the
    // built-in text, and the preview scene is used when no template file exists.
    const hl::String path =
        hl::Path(templatePath, true).isFile() ? templatePath : previewScenePath;
    if (!target.read(path, false, nullptr)) target.parse(kDefaultSceneText);
}

}  // namespace hl::gui
