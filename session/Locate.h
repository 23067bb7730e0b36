// SPDX-License-Identifier: MIT
// Where the program finds its circuit files and the virtual instrument, and how it selects the
// virtual instrument: VANTIX_KIT names the plug-in, VANTIX_VIRTUAL carries its option list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantix::session {

// The virtual instrument plug-in's file name.
inline constexpr std::string_view kVirtualPlugin = "libvantix_virtual.so";

// The folder of the running program, ending with '/'.
std::string programFolder();
// The folder DownLoad reads circuit files from, ending with '/': the program's own folder when it
// holds them, else ../share/vantix/circuits/ beside it when that does, else the program's folder.
std::string circuitFolder(const std::string& programFolder);
// The virtual instrument plug-in: in the program's folder, else in ../lib/<multiarch>/vantix/;
// nullopt when neither holds it.
std::optional<std::string> virtualPluginPath(const std::string& programFolder);
// Where the plug-in is expected beside the program, for messages when it is missing.
std::string expectedPluginPath(const std::string& programFolder);

// The option list with its type entry replaced by type=TYPE first; every other entry is kept as
// written, spaces and escaped commas ("\,") included.
std::string withVirtualType(std::string_view options, std::string_view type);
// Point the library at the plug-in and make VANTIX_VIRTUAL's type TYPE.
void selectVirtualInstrument(const std::string& pluginPath, std::string_view type);

}  // namespace vantix::session
