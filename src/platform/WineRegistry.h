#pragma once
// The game directory of a game installed under Wine: Wine keeps the machine
// part of the registry as text in the prefix's system.reg, and its drives as
// links in the prefix's dosdevices folder.
#include <istream>
#include <optional>
#include <string>

namespace arkvane {

// The string value `valueName` of the key `keyPath` (below HKEY_LOCAL_MACHINE,
// single backslashes) in a hive written by Wine ("WINE REGISTRY Version 2").
// Key and value names compare case-insensitively. Nothing when the hive,
// the key or a string value of that name is missing, or a line is malformed.
std::optional<std::string> FindWineRegistryString(std::istream& hive, const std::string& keyPath,
                                                  const std::string& valueName);

// Maps a Windows path ("C:\Games\RoM\") to the Linux path of that file under
// the prefix, through the drive's link in dosdevices. Keeps a trailing
// separator exactly when the Windows path has one. Empty when the path has no
// drive letter or the drive has no link.
std::string MapWinePath(const std::string& prefix, const std::string& windowsPath);

// The game directory named by the registry of the Wine prefix, mapped to a
// Linux path; empty when it cannot be told.
std::string ReadWineGameDirectory(const std::string& prefix);

// $WINEPREFIX, else $HOME/.wine; empty when neither is set.
std::string DefaultWinePrefix();

}  // namespace arkvane
