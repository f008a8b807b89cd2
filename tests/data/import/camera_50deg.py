# Writes camera_50deg.blend before it is gzipped: blender -b --factory-startup --python camera_50deg.py -- camera_50deg.blend 50
import bpy, math, sys
out = sys.argv[sys.argv.index('--')+1]
deg = float(sys.argv[sys.argv.index('--')+2])
bpy.ops.wm.read_factory_settings(use_empty=True)
cam_data = bpy.data.cameras.new("Cam")
cam_data.sensor_fit = 'HORIZONTAL'
cam_data.sensor_width = 36.0
cam_data.lens = 18.0 / math.tan(math.radians(deg / 2))
cam = bpy.data.objects.new("Cam", cam_data)
scene = bpy.context.scene
scene.collection.objects.link(cam)
cam.location = (0, -10, 0)
cam.rotation_euler = (math.radians(90), 0, 0)
scene.camera = cam
bpy.data.libraries.write(out, {scene}, compress=False)
print("lens", cam_data.lens)
