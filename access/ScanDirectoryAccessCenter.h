// The one place through which the interface grants and withdraws scan folders: it shows the
// folder panel with the asking feature's texts, stores the choice, republishes the list and
// announces that the cleanable-junk figures may have changed. Main thread only.
#pragma once

#include "AuthorizedScanFolders.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace hl {

// The folder-choosing panel, replaceable in tests.
class FolderPicker {
public:
    struct Request {
        QString startFolder;
        QString prompt;   // the confirm button's text
        QString message;  // shown above the folder view
        bool multiple = false;
    };
    struct Result {
        bool confirmed = false;
        QStringList folders;  // in the panel's order
    };

    virtual ~FolderPicker() = default;
    // Modal: returns when the user has confirmed or cancelled.
    virtual Result pick(const Request& request) = 0;
};

// A modal, non-native QFileDialog: folders only, no new folders, the prompt on the confirm
// button and the message above the view. Needs a QApplication.
class DialogFolderPicker : public FolderPicker {
public:
    Result pick(const Request& request) override;
};

class ScanDirectoryAccessCenter : public QObject {
    Q_OBJECT
    // [{id, path, displayName, displayPath}] of the usable granted folders.
    Q_PROPERTY(QVariantList folders READ folderList NOTIFY foldersChanged)
    Q_PROPERTY(int folderCount READ folderCount NOTIFY foldersChanged)
public:
    // The program's one centre, made on first use with the dialog panel.
    static ScanDirectoryAccessCenter& shared();

    // Loads the folders. Null `picker`: the dialog panel.
    explicit ScanDirectoryAccessCenter(std::unique_ptr<FolderPicker> picker = {}, QObject* parent = nullptr);
    ~ScanDirectoryAccessCenter() override;

    const QList<AuthorizedScanFolder>& folders() const { return m_folders; }
    QVariantList folderList() const;
    int folderCount() const { return int(m_folders.size()); }

    // Each returns true when a folder was granted (chooseFolders: when the list changed).
    Q_INVOKABLE bool chooseFolders();
    Q_INVOKABLE bool chooseRecommendedScanFolders();
    Q_INVOKABLE bool chooseFolderCoveringApp(const QString& appPath);
    Q_INVOKABLE bool chooseHomeFolder();
    Q_INVOKABLE bool chooseUserLibraryFolderForAppResidues();
    Q_INVOKABLE bool chooseUserLibraryFolderForSystemData();
    void remove(const AuthorizedScanFolder& folder);
    Q_INVOKABLE void remove(const QString& id);

    void setFolderPicker(std::unique_ptr<FolderPicker> picker);
    // Run by every change notice, right after junkCleanableDataDidChange is emitted. The junk
    // engine sets it (connectAuthorizedFolderChanges in junk/JunkEstimates.h).
    void setChangeHook(std::function<void()> hook);

signals:
    void foldersChanged();
    // The granted folders changed (a granted choice, a changed multiple choice, a removal).
    void junkCleanableDataDidChange();

private:
    bool chooseFolder(const QString& startFolder, const QString& prompt, const QString& message);
    void invalidateJunkEstimate();
    void reload();

    std::unique_ptr<FolderPicker> m_picker;
    std::function<void()> m_changeHook;
    QList<AuthorizedScanFolder> m_folders;
};

}  // namespace hl
