#pragma once

#include "platform/portable/click_channel.h"
#include "platform/tray.h"

#include <mutex>
#include <thread>
#include <vector>

// A tray that a test drives: it records the icon and the menu, and delivers clicks by hand.
// Nobody sees it, so it also stands in for a desktop without a place for tray icons.
class ScriptedTray final : public TrayFacility {
public:
    struct Entry {
        std::string title; // empty for a separator
        std::string tooltip;
        bool separator = false;
        bool checkable = false;
        bool checked = false;
    };

    // As the facility promises: onReady on a thread of its own, onExit on this one.
    void run(std::function<void()> onReady, std::function<void()> onExit) override {
        std::thread ready(std::move(onReady));
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return quitting; });
        lock.unlock();
        onExit();
        ready.join();
    }
    void quit() override {
        std::lock_guard lock(mutex);
        if (!quitting) {
            quitting = true;
            ++quits;
            ended.notify_all();
        }
        clicks.close();
    }

    void setIcon(std::string_view bytes) override {
        std::lock_guard lock(mutex);
        icon = bytes;
    }
    void setTooltip(const std::string &text) override {
        std::lock_guard lock(mutex);
        tooltip = text;
    }
    TrayItem addItem(const std::string &title, const std::string &tip) override {
        std::lock_guard lock(mutex);
        menu.push_back({title, tip});
        return static_cast<TrayItem>(menu.size() - 1);
    }
    void addSeparator() override {
        std::lock_guard lock(mutex);
        Entry separator;
        separator.separator = true;
        menu.push_back(separator);
    }
    TrayItem addCheckbox(const std::string &title, const std::string &tip, bool checked) override {
        std::lock_guard lock(mutex);
        menu.push_back({title, tip, false, true, checked});
        return static_cast<TrayItem>(menu.size() - 1);
    }
    bool isChecked(TrayItem item) override {
        std::lock_guard lock(mutex);
        return menu.at(static_cast<std::size_t>(item)).checked;
    }
    void check(TrayItem item) override { setChecked(item, true); }
    void uncheck(TrayItem item) override { setChecked(item, false); }
    std::optional<TrayItem> nextClick() override { return clicks.wait(); }

    // Chooses the item titled so, as the user would; returns whether a reader took the click.
    bool click(const std::string &title) {
        TrayItem item = -1;
        {
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < menu.size(); ++i) {
                if (menu[i].title == title) {
                    item = static_cast<TrayItem>(i);
                }
            }
        }
        return item >= 0 && clicks.offer(item);
    }
    // Waits (a generous bound) until the click loop is waiting for a click again.
    bool waitForReader() {
        for (int i = 0; i < 2000 && clicks.readers() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return clicks.readers() > 0;
    }

    // Waits (a generous bound) until nobody waits for a click any more (after quit).
    bool waitForNoReader() {
        for (int i = 0; i < 2000 && clicks.readers() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return clicks.readers() == 0;
    }

    std::vector<Entry> entries() {
        std::lock_guard lock(mutex);
        return menu;
    }
    std::string iconBytes() {
        std::lock_guard lock(mutex);
        return icon;
    }
    std::string tooltipText() {
        std::lock_guard lock(mutex);
        return tooltip;
    }
    int quitCount() {
        std::lock_guard lock(mutex);
        return quits;
    }

private:
    void setChecked(TrayItem item, bool checked) {
        std::lock_guard lock(mutex);
        menu.at(static_cast<std::size_t>(item)).checked = checked;
    }

    std::mutex mutex;
    std::condition_variable ended;
    bool quitting = false;
    int quits = 0;
    std::string icon;
    std::string tooltip;
    std::vector<Entry> menu;
    ClickChannel clicks;
};
