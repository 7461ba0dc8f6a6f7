#pragma once

#include "platform/click_channel.h"
#include "platform/tray.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// A tray without an icon, for machines without a desktop: it runs the callbacks and keeps the
// menu's state, but nobody can click it.
class HeadlessTray final : public TrayFacility {
public:
    void run(std::function<void()> onReady, std::function<void()> onExit) override;
    void quit() override;

    void setIcon(std::string_view) override {}
    void setTooltip(const std::string &) override {}
    TrayItem addItem(const std::string &, const std::string &) override;
    void addSeparator() override {}
    TrayItem addCheckbox(const std::string &, const std::string &, bool checked) override;
    bool isChecked(TrayItem item) override;
    void check(TrayItem item) override;
    void uncheck(TrayItem item) override;
    std::optional<TrayItem> nextClick() override { return clicks.wait(); }

private:
    std::mutex mutex;
    std::condition_variable quitRequested;
    bool quitting = false;
    std::vector<bool> checkMarks;
    ClickChannel clicks;
};
