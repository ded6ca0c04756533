#include "model/AudioController.h"
