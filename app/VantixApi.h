// SPDX-License-Identifier: MIT
// The application's only way into libvantix is the session's call table, so tests can substitute a
// recording fake for the real library.
#pragma once

#include "session/Api.h"

namespace vantix::app {

using VantixApi = session::Api;
using session::libraryApi;

}  // namespace vantix::app
