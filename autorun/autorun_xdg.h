#pragma once

#include "autorun/registry.h"

#include <cstdint>
#include <memory>
#include <string>

// Login start on Linux desktops, behind the Run-key interface. The key is an XDG autostart
// directory; the value named N is the desktop entry "<directory>/N.desktop", where each character
// of N outside [A-Za-z0-9._-] becomes '_'.
//
// A written entry runs the command line (split by the Windows rule, as composeCommandLine joined
// it) through its Exec key, and keeps the text itself under X-Tandempaste-CommandLine, which is
// what reads answer, because Exec cannot give it back unchanged. Text without a program (empty,
// or starting with a blank) is refused with EINVAL, since the entry could start nothing. An entry
// without X-Tandempaste-CommandLine (one the user wrote) reads as an empty REG_SZ string, so it
// never matches and enabling replaces it. An entry that the desktop skips (Hidden=true or
// X-GNOME-Autostart-enabled=false) reads as missing, and deleting it reports it missing and leaves
// it in place, since it may hide a system-wide entry of the same name.
//
// Errors are errno values in std::generic_category(); ENOENT (2, as ERROR_FILE_NOT_FOUND) means the
// value is missing.

// $XDG_CONFIG_HOME/autostart, or $HOME/.config/autostart when XDG_CONFIG_HOME is unset, empty or
// relative (and the password database's home when HOME is unset). Empty when no home is known.
std::string xdgAutostartDirectory();

class XdgAutostartRegistry final : public Registry {
public:
    explicit XdgAutostartRegistry(std::string directory);

    // Unlike the Windows key, a missing directory is created (mode 0700) when access includes
    // keySetValue. Opened only for reading, a missing directory gives a key whose values are all
    // missing, since a fresh account has no autostart directory. An empty directory path (no home
    // known) fails with ENOENT.
    std::error_code openRunKey(std::uint32_t access, std::unique_ptr<RegistryKey> &key) override;

private:
    std::string directory;
};
