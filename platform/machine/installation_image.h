// The installation image of a simulated computer: the folder that holds its drives (each drive a
// folder of the image), the deliverables installed under their Windows names, and the registry
// hive file.
#pragma once

namespace platform::machine {

// Points the kernel's service loader at the computer's files: \SystemRoot is the computer's
// Windows folder (from its identity) and every Windows path goes through the drive map, so a
// driver image is the file of the image that kernel32 would open under that path.
void ConnectKernelToDriveMap();

}  // namespace platform::machine
