#pragma once
// Everything hostkit exports, in one include.
#include <hostkit/version.h>
#include <hostkit/compat.h>
#include <hostkit/sync.h>
#include <hostkit/threads.h>
#include <hostkit/settings.h>
#include <hostkit/crypto.h>
#include <hostkit/files.h>
#include <hostkit/record_file.h>
#include <hostkit/system.h>
#include <hostkit/net.h>
#include <hostkit/text.h>
#include <hostkit/log.h>
#include <hostkit/ini.h>
#include <hostkit/registry.h>
#include <hostkit/ui.h>
#include <hostkit/device.h>
