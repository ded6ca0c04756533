#include "platform/posix/LinuxOSVersion.h"
