#pragma once
// The program's work for network jobs: rendering a task's frame of the job's
// document into an image file, the plug-in ids a node of this program offers, and
// submitting the current document's animation as a job.

#include <vector>

#include "netrender/RenderNode.h"

// The program's image writers as the farm names them (a job's file type).
ClassId ImageWriterClassId(int32_t plugin);
// The ids a node of this program registers with: its image writers.
std::vector<ClassId> ProgramPlugInIds();
// The renderer of the program's node; it keeps the open job's document.
TaskRenderer& ProgramTaskRenderer();
// Submits the active document's animation with the stored render settings under
// the accepted job name. 0, or 8 (or the code of the job record or folder).
ResultCode QueueCurrentAnimation(RenderNode& node);
