#pragma once

#include <QWidget>
#include <memory>
#include <optional>

namespace tolvar {

class SingleWindow;
class TolvarStore;

// The one resonance window, "Resonanzen": 820 × 600, titled, closable,
// minimisable and resizable, over the shared store. show() raises a
// visible window and changes nothing else; otherwise (none, closed or
// minimised) it builds a fresh one on the cluster at `initialClusterIndex`
// (none, or an index out of range: the list), watches its closing (which
// empties the slot) and starts a computation of the clusters.
class ResonanzWindowManager
{
public:
    ResonanzWindowManager() = delete;

    static void show(std::optional<int> initialClusterIndex = std::nullopt);
    static void show(TolvarStore &store, std::optional<int> initialClusterIndex);
    static void close();
    static bool isOpen();
    static QWidget *window();
    // A new window with a fresh view, not shown and not stored.
    static std::unique_ptr<QWidget> makeWindow(TolvarStore &store, std::optional<int> initialClusterIndex);

    static constexpr int kWidth = 820;
    static constexpr int kHeight = 600;

private:
    static SingleWindow &single();
};

} // namespace tolvar
