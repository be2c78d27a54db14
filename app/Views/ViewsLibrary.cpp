// Anchors the widgets library, so it exists before its first view does.
namespace tolvar::views {
}
