// The folder browser over QFileSystemModel, folders only. The whole file
// system is its root, so any folder can be reached, and the title sits
// above the tree as well as in the caption.
#include "toolkit/folder_browser.h"

#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

#include "toolkit/dialog.h"

namespace ui {

namespace {

constexpr int kTitleHeight = 32;
constexpr const char* kOkText = "OK";
constexpr const char* kCancelText = "Annuler";
constexpr int kFontPoints = 8;  // The dialogs' size, so the browser matches the window it serves.

}  // namespace

FolderBrowser::FolderBrowser(QWidget* owner, const char* title, BrowseCallback callback)
    : QDialog(owner), callback_(std::move(callback)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QString::fromUtf8(title));
  setFixedSize(kBrowserWidth, kBrowserHeight);
  setFont(TemplateFont("Helv", kFontPoints));
  BuildTitle(title);
  BuildTree();
  BuildButtons();
  ConnectSignals();
}

void FolderBrowser::BuildTitle(const char* title) {
  title_ = new QLabel(QString::fromUtf8(title), this);
  title_->setWordWrap(true);
  title_->setGeometry(kBrowserMargin, kBrowserMargin / 2, kBrowserWidth - 2 * kBrowserMargin, kTitleHeight);
}

void FolderBrowser::BuildTree() {
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  model_->setReadOnly(true);
  model_->setRootPath("/");
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  int top = kBrowserMargin / 2 + kTitleHeight + kBrowserMargin / 2;
  int bottom = kBrowserHeight - kBrowserButtonsFromBottom - kBrowserMargin;
  tree_->setGeometry(kBrowserMargin, top, kBrowserWidth - 2 * kBrowserMargin, bottom - top);
  tree_->expand(model_->index("/"));
  // A view picks its first row when it gets the focus; here that would offer
  // the whole file system to a user who has chosen nothing.
  tree_->setCurrentIndex(QModelIndex());
}

void FolderBrowser::BuildButtons() {
  int y = kBrowserHeight - kBrowserButtonsFromBottom;
  int cancelX = kBrowserWidth - kBrowserMargin - kBrowserButtonWidth;
  int okX = cancelX - kBrowserMargin - kBrowserButtonWidth;
  okButton_ = new QPushButton(kOkText, this);
  okButton_->setGeometry(okX, y, kBrowserButtonWidth, kBrowserButtonHeight);
  okButton_->setEnabled(false);  // Until a folder is selected.
  cancelButton_ = new QPushButton(kCancelText, this);
  cancelButton_->setGeometry(cancelX, y, kBrowserButtonWidth, kBrowserButtonHeight);
  cancelButton_->setAutoDefault(false);
}

void FolderBrowser::ConnectSignals() {
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OnCurrentChanged(); });
  // Queued: the view lays the new rows out only after the model has told it.
  connect(
      model_, &QFileSystemModel::directoryLoaded, this, [this] { ScrollToSelection(); }, Qt::QueuedConnection);
  connect(
      model_, &QFileSystemModel::layoutChanged, this, [this] { ScrollToSelection(); }, Qt::QueuedConnection);
  connect(tree_->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { keepSelectionInView_ = false; });
  tree_->viewport()->installEventFilter(this);
}

// A wheel turn or a click over the tree is the user's own move.
bool FolderBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && (event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonPress)) {
    keepSelectionInView_ = false;
  }
  return QDialog::eventFilter(watched, event);
}

void FolderBrowser::OnCurrentChanged() {
  QByteArray path = SelectedPath().toUtf8();
  okButton_->setEnabled(!path.isEmpty());
  if (callback_) callback_(this, BrowseEvent::SelectionChanged, path.constData());
}

void FolderBrowser::SelectPath(const char* path) {
  QString folder = QString::fromUtf8(path);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  QModelIndex index = model_->index(folder);
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);  // Opens the parents too.
  keepSelectionInView_ = true;
}

// The folders above the selection are read in the background, and each one
// read pushes the selection further down: it is brought back into view as
// they come, until the user moves the view or the selection.
void FolderBrowser::ScrollToSelection() {
  if (!keepSelectionInView_ || !tree_->currentIndex().isValid()) return;
  tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void FolderBrowser::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ScrollToSelection();
}

QString FolderBrowser::SelectedPath() const {
  QModelIndex index = tree_->currentIndex();
  return index.isValid() ? model_->filePath(index) : QString();
}

QString FolderBrowser::Run() {
  if (parentWidget()) setWindowModality(Qt::WindowModal);
  if (callback_) callback_(this, BrowseEvent::Initialized, "");
  return exec() == QDialog::Accepted ? SelectedPath() : QString();
}

}  // namespace ui
