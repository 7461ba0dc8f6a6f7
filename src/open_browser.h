#pragma once

#include "src/app.h"

#include <string>

// Opens the URL in the user's default browser without waiting for it.
Error OpenBrowser(App &app, const std::string &url);
