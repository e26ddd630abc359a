// The folder browser: a modal tree of the file system's folders, whose
// owner-supplied callback hears when it is ready and when the selection
// moves, and may have it select a path. Cancel gives an empty path.
#pragma once

#include <QDialog>
#include <functional>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace ui {

enum class BrowseEvent {
  Initialized,       // The browser is built and about to show; path is empty.
  SelectionChanged,  // path: the newly selected folder, empty for none.
};

class FolderBrowser;
using BrowseCallback = std::function<void(FolderBrowser* browser, BrowseEvent event, const char* path)>;

class FolderBrowser : public QDialog {
public:
  FolderBrowser(QWidget* owner, const char* title, BrowseCallback callback);
  // Selects the folder path names, opening its parents; a path that is not
  // an existing folder changes nothing.
  void SelectPath(const char* path);
  QString SelectedPath() const;
  // Runs modally over the owner; the chosen folder, or empty on Cancel.
  QString Run();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ScrollToSelection();
  void BuildTitle(const char* title);
  void BuildTree();
  void BuildButtons();
  void ConnectSignals();
  void OnCurrentChanged();

  BrowseCallback callback_;
  QLabel* title_ = nullptr;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  bool keepSelectionInView_ = false;  // From SelectPath until the user moves.
};

// The browser's window size and where its own buttons sit, in pixels; a
// callback may add controls in the free space at the bottom left.
constexpr int kBrowserWidth = 460;  // Wide enough to hold the new-folder dialog.
constexpr int kBrowserHeight = 420;
constexpr int kBrowserMargin = 10;
constexpr int kBrowserButtonWidth = 85;
constexpr int kBrowserButtonHeight = 23;
constexpr int kBrowserButtonsFromBottom = 34;  // Top of the button row above the bottom.

}  // namespace ui
