/*
 * Puts the export's two modal dialogs and its message boxes on screen with Qt widgets, while the
 * decisions stay in the editor and picker objects handed in by reference. A user action is passed
 * to that object first, and the widgets are then updated, or the window closed, from what it
 * reports. The QtExportDialogs object passes itself into each dialog, so the logic can open
 * further boxes or the picker while a dialog is running. Texts cross between the logic's byte
 * strings and QString through one pair of conversion helpers.
 */
#include "QtExportDialogs.h"

#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "AttributesEditor.h"
#include "RubricatorPicker.h"
#include "Platform.h"

namespace tavrin::gui {

namespace {

// The logic's strings are bytes in the code page os::GetACP() reports, so they go through UTF-16
// on the way to Qt. Reading them as UTF-8 would garble Cyrillic text.
QString FromAnsi(const std::string &s) { return QString::fromStdU16String(os::MultiByteToWide(os::GetACP(), s)); }
// The reverse of FromAnsi, with the same code page. A character the code page lacks cannot come
// back unchanged.
std::string ToAnsi(const QString &s) { return os::WideToMultiByte(os::GetACP(), s.toStdU16String()); }

// The pictures of the two binding buttons.
QIcon BindingIcon(bool add) {
  // Drawn in code, so no image resource is needed. The transparent fill matters because a new
  // QPixmap starts with undefined content. Adding gives a green plus, deleting a red diagonal
  // cross.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(add ? QColor(0x20, 0x80, 0x30) : QColor(0xC0, 0x20, 0x20), 2.5));
  if (add) {
    p.drawLine(8, 3, 8, 13);
    p.drawLine(3, 8, 13, 8);
  } else {
    p.drawLine(4, 4, 12, 12);
    p.drawLine(12, 4, 4, 12);
  }
  return QIcon(pixmap);
}

// Builds a bit set, so held keys combine: Ctrl with Shift yields kShift | kCtrl. Other modifiers,
// such as the keypad flag, are dropped.
exporter::AttributesEditor::ShiftState ShiftOf(Qt::KeyboardModifiers m) {
  exporter::AttributesEditor::ShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= exporter::AttributesEditor::kShift;
  if (m & Qt::AltModifier) s |= exporter::AttributesEditor::kAlt;
  if (m & Qt::ControlModifier) s |= exporter::AttributesEditor::kCtrl;
  return s;
}

// Only the two keys listed have a code of their own; any other key becomes 0, and the editor is
// still called with that 0.
uint16_t VirtualKeyOf(int key) {
  switch (key) {
  case Qt::Key_Insert: return exporter::AttributesEditor::kInsertKey;
  case Qt::Key_Delete: return exporter::AttributesEditor::kDeleteKey;
  default: return 0;
  }
}

// Edits one card's texts and its list of bindings. The list is changed through the editor at once,
// while the three text fields stay in the widgets until Store() is called. Both references are
// kept, so the editor and the dialogs object must outlive the window.
class AttributesDialog : public QDialog {
public:
  AttributesDialog(QWidget *parent, exporter::AttributesEditor &editor, exporter::ExportDialogs &dialogs)
      : QDialog(parent), editor_(editor), dialogs_(dialogs) {
    setWindowTitle(QString::fromUtf8(exporter::AttributesEditor::CaptionText));
    resize(481, 313);

    title_ = new QLineEdit(this);
    Description = new QPlainTextEdit(this);
    author_ = new QLineEdit(this);
    bindingsList = new QListWidget(this);
    btnOK = new QPushButton(QStringLiteral("Готово"), this);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnAdd = new QToolButton(this);
    btnDelete = new QToolButton(this);
    btnAdd->setIcon(BindingIcon(true));
    btnDelete->setIcon(BindingIcon(false));
    for (auto [button, hint] : {std::pair{btnAdd, exporter::AttributesEditor::AddHintText},
                                std::pair{btnDelete, exporter::AttributesEditor::DeleteHintText}}) {
      button->setToolTip(QString::fromUtf8(hint));
      button->setAccessibleName(QString::fromUtf8(hint));
      // Reached with Tab after the list, pressed with Space.
      button->setFocusPolicy(Qt::TabFocus);
      button->setAutoRaise(true);
      button->setFixedSize(23, 22);
    }
    // Enter presses OK. Cancel gives up autoDefault, which push buttons in a dialog otherwise
    // have, so it does not become the default button merely by receiving the focus.
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Название"), this), 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(title_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Описание"), this), 1, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(Description, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Автор"), this), 2, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(author_, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Рубрикаторы"), this), 3, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(bindingsList, 3, 1);
    auto *tools = new QVBoxLayout;
    tools->addWidget(btnAdd);
    tools->addWidget(btnDelete);
    tools->addStretch();
    grid->addLayout(tools, 3, 2);
    // The field column takes all spare width, and the description and list rows share the spare
    // height; the one-line fields keep their natural height.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);

    // Each call places its second widget right after the first, so the pairs must stay in this
    // sequence to form one chain from the title to Cancel.
    setTabOrder(title_, Description);
    setTabOrder(Description, author_);
    setTabOrder(author_, bindingsList);
    setTabOrder(bindingsList, btnAdd);
    setTabOrder(btnAdd, btnDelete);
    setTabOrder(btnDelete, btnOK);
    setTabOrder(btnOK, btnCancel);
    // Without this the text area would take Tab as a character and the chain above would stop
    // there.
    Description->setTabChangesFocus(true);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QToolButton::clicked, this, [this] { Act([this] { editor_.AddBindingFromMenu(dialogs_); }); });
    connect(btnDelete, &QToolButton::clicked, this,
            [this] { Act([this] { editor_.DeleteBindingFromMenu(dialogs_); }); });
    // Reports only the user's own moves. While RefreshList() rebuilds the list, the row changes
    // come from the rebuilding itself and must not reach the editor.
    connect(bindingsList, &QListWidget::currentRowChanged, this, [this](int row) {
      if (refreshing_) return;
      editor_.SetItemIndex(row);
      UpdateActions();
    });
    // Key releases in the list are seen by eventFilter() below, which saves deriving a list class
    // just for them.
    bindingsList->installEventFilter(this);

    title_->setText(FromAnsi(editor.Title()));
    Description->setPlainText(FromAnsi(editor.Description()));
    author_->setText(FromAnsi(editor.Author()));
    // Comes after the buttons exist, since refreshing also sets whether the delete button is
    // enabled.
    RefreshList();
    title_->setFocus();
  }

  // The entered texts into the editor.
  void Store() {
    editor_.SetTitle(ToAnsi(title_->text()));
    editor_.SetDescription(ToAnsi(Description->toPlainText()));
    editor_.SetAuthor(ToAnsi(author_->text()));
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == bindingsList && event->type() == QEvent::KeyRelease) {
      auto *key = static_cast<QKeyEvent *>(event);
      // A held key can produce a run of releases marked as auto-repeat. Skipping them makes one
      // long press count as one command.
      if (!key->isAutoRepeat()) {
        const uint16_t vk = VirtualKeyOf(key->key());
        const auto shift = ShiftOf(key->modifiers());
        Act([this, vk, shift] { editor_.HandleBindingsKey(dialogs_, vk, shift); });
      }
    }
    // The event is not consumed, so the list still gets its own key handling.
    return QDialog::eventFilter(watched, event);
  }

private:
  // Wraps the editor commands that may alter the bindings. The action runs to its end, nested
  // dialogs included, and then the list is rebuilt even if nothing changed, so no command has to
  // report what it did.
  template <class F> void Act(F action) {
    action();
    RefreshList();
  }

  void RefreshList() {
    // The flag must be up before clear(). Clearing can signal row -1, which would overwrite the
    // editor's index before it is read back below.
    refreshing_ = true;
    bindingsList->clear();
    for (const std::string &line : editor_.RubricatorLines()) bindingsList->addItem(FromAnsi(line));
    // Restores the selection from the editor, which may have moved it during the action. An index
    // of -1 leaves no row current.
    bindingsList->setCurrentRow(editor_.ItemIndex());
    refreshing_ = false;
    // Called explicitly because the row handler returned early during the rebuild.
    UpdateActions();
  }

  void UpdateActions() {
    // The editor recomputes its flag first; reading DeleteEnabled() without this step could show
    // the state of the previous selection.
    editor_.UpdateDeleteEnabled();
    btnDelete->setEnabled(editor_.DeleteEnabled());
  }

  exporter::AttributesEditor &editor_;
  exporter::ExportDialogs &dialogs_;
  bool refreshing_ = false;
  // The widgets here and below are children of the dialog, which deletes them; these pointers do
  // not own them.
  QLineEdit *title_, *author_;
  QPlainTextEdit *Description;
  QListWidget *bindingsList;
  QPushButton *btnOK, *btnCancel;
  QToolButton *btnAdd, *btnDelete;
};

// Shows the form's tree and lets the form decide whether the window may close. OK, Cancel, Escape,
// the title bar's close button and a double click all ask it first, and a refusal leaves the
// window open.
class RubricatorPickerDialog : public QDialog {
public:
  RubricatorPickerDialog(QWidget *parent, exporter::RubricatorPicker &form, exporter::ExportDialogs &dialogs)
      : QDialog(parent), form_(form), dialogs_(dialogs) {
    setWindowTitle(QString::fromUtf8(exporter::RubricatorPicker::CaptionText));
    resize(452, 333);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    auto *btnOK = new QPushButton(QStringLiteral("Готово"), this);
    auto *btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 8, 8);
    main->addWidget(tree_, 1);
    main->addLayout(buttons);

    // Builds the items before the focused node is looked up, because the lookup needs the map that
    // AddNode() fills.
    for (const auto &top : form.Tree().TopNodes()) AddNode(nullptr, top.get());
    tree_->expandAll();
    if (exporter::RubricatorNode *focused = form.Tree().FocusedNode(); focused != nullptr && items_.contains(focused))
      tree_->setCurrentItem(items_.value(focused));

    // Connected after the initial selection, so restoring the focus does not write back to the
    // form. When no item is current the lookup gives null, and that null is passed on as the
    // focused and selected node.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
      exporter::RubricatorNode *node = nodes_.value(item, nullptr);
      form_.Tree().SetFocusedNode(node);
      form_.Tree().Select(node);
    });
    // A double click anywhere in the tree, empty space included, is OK.
    tree_->viewport()->installEventFilter(this);
    connect(btnOK, &QPushButton::clicked, this, [this] { Finish(exporter::ExportDialogs::kAccepted); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Finish(exporter::ExportDialogs::kCancelled); });
    tree_->setFocus();
  }

  // QDialog calls this for Escape and for the title bar's close button, so those ways out pass
  // through the form's check too.
  void reject() override { Finish(exporter::ExportDialogs::kCancelled); }
  void accept() override { Finish(exporter::ExportDialogs::kAccepted); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
      // Ends with the base class's done(), not accept(): accept() is overridden to call Finish(),
      // which would ask the form a second time.
      if (form_.ActivateItem(dialogs_)) QDialog::done(form_.ModalResult());
      // Consumed even when the form refuses, so the tree does not also expand or collapse the item
      // under the mouse.
      return true;
    }
    return QDialog::eventFilter(watched, event);
  }

private:
  void AddNode(QTreeWidgetItem *parent, exporter::RubricatorNode *node) {
    // A null parent makes a top-level item. The tree widget owns the items either way.
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, FromAnsi(form_.ItemText(*node)));
    items_.insert(node, item);
    nodes_.insert(item, node);
    // Goes depth first, so each parent item exists before its children are attached to it.
    for (const auto &child : node->Children) AddNode(item, child.get());
  }

  void Finish(int result) {
    // The window closes with the result the form holds, which is read after CloseModal() and need
    // not be the one passed in.
    if (form_.CloseModal(result, dialogs_)) QDialog::done(form_.ModalResult());
  }

  exporter::RubricatorPicker &form_;
  exporter::ExportDialogs &dialogs_;
  QTreeWidget *tree_;
  // Two maps that mirror each other, filled together in AddNode(): one finds the item for the
  // initially focused node, the other the node for a clicked item. Their raw pointers hold only
  // while the form's tree keeps its nodes.
  QHash<exporter::RubricatorNode *, QTreeWidgetItem *> items_;
  QHash<QTreeWidgetItem *, exporter::RubricatorNode *> nodes_;
};

} // namespace

bool QtExportDialogs::ShowAttributesEditor(exporter::AttributesEditor &editor) {
  AttributesDialog dialog(parent_, editor, *this);
  const int result = dialog.exec();
  // Closing only hides the window, so the fields can still be read here, before the dialog leaves
  // scope.
  dialog.Store();
  return result == QDialog::Accepted;
}

int QtExportDialogs::ShowRubricatorPicker(exporter::RubricatorPicker &form) {
  RubricatorPickerDialog dialog(parent_, form, *this);
  // The return value is not needed: the form keeps the result itself, and the caller gets that
  // one.
  dialog.exec();
  return form.ModalResult();
}

bool QtExportDialogs::Confirm(const std::string &text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdU16String(applicationTitle_), FromAnsi(text),
                  QMessageBox::Ok | QMessageBox::Cancel, parent_);
  // Escape and the box's close button count as Cancel, so anything but OK gives false.
  return box.exec() == QMessageBox::Ok;
}

void QtExportDialogs::ShowMessage(const std::string &text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdU16String(applicationTitle_), FromAnsi(text), QMessageBox::Ok,
                  parent_);
  box.exec();
}

} // namespace tavrin::gui
