// The place of this invocation in a 1-D dispatch. A line needing more groups than the device
// takes along x comes folded into rows of groups (`fittedGroupCounts`); unfolded, y is 0.
// Included after the work-group layout: before it, gl_WorkGroupSize reads (1, 1, 1).
uint lineIndex() {
    return gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x +
           gl_GlobalInvocationID.x;
}
