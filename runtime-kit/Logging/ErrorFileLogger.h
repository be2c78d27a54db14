#pragma once

#include <QFile>
#include <QString>
#include <memory>
#include <optional>

#include "Core/ErrorEntry.h"
#include "Core/Lock.h"

namespace halvik {

// Appends one line per error sighting, repeats included, to the kit's log
// file. The file is opened once at the kit's start; an oversized file is
// rotated to "<name>.old" then. Every failure leaves file logging off,
// silently.
class ErrorFileLogger
{
public:
    ErrorFileLogger(QString filePath, qint64 maxFileSize);

    // The kit's support folder: GenericDataLocation + "/HalvikRunApp"; none
    // when the platform names no data folder. Nothing is created.
    static std::optional<QString> supportFolder();
    // "errors.log" in the support folder.
    static std::optional<QString> defaultFilePath();

    // Creates the folder, rotates and opens the file.
    void initialize();
    void log(const ErrorEntry &entry);
    bool isInitialized();

    static QString line(const ErrorEntry &entry);

    const QString &filePath() const { return m_filePath; }

private:
    struct FileState {
        std::unique_ptr<QFile> fileHandle;
        bool initialized = false;
    };

    const QString m_filePath;
    const qint64 m_maxFileSize;
    Lock<FileState> m_state;
};

} // namespace halvik
