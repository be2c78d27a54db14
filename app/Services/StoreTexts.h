#pragma once

#include <QString>

namespace tolvar::StoreTexts {

// Every status line the store writes, byte for byte, in one place.

// The status line before anything has run.
QString ready();
// A pass stopped by the user.
QString scanCancelled();

// The git scan: its opening line, the line after each project, its closing
// line, and a project whose git facts or record failed (the error text cut
// to its first 40 characters).
QString gitScanStarted(int total);
QString gitScanProgress(int completed, int total);
QString gitScanFinished(int completed, int total);
QString projectFailed(const QString &projectName, const QString &error);

} // namespace tolvar::StoreTexts
