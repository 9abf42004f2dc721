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

#include "FrmAttributesEditor.h"
#include "FrmSelectRubrItem.h"
#include "Platform.h"

namespace {

QString FromAnsi(const AnsiString &s) { return QString::fromStdU16String(os::MultiByteToWide(os::GetACP(), s)); }
AnsiString ToAnsi(const QString &s) { return os::WideToMultiByte(os::GetACP(), s.toStdU16String()); }

// The pictures of the two binding buttons.
QIcon BindingIcon(bool add) {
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

TFormAttributesEditor::TShiftState ShiftOf(Qt::KeyboardModifiers m) {
  TFormAttributesEditor::TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= TFormAttributesEditor::ssShift;
  if (m & Qt::AltModifier) s |= TFormAttributesEditor::ssAlt;
  if (m & Qt::ControlModifier) s |= TFormAttributesEditor::ssCtrl;
  return s;
}

uint16_t VirtualKeyOf(int key) {
  switch (key) {
  case Qt::Key_Insert: return TFormAttributesEditor::VK_INSERT;
  case Qt::Key_Delete: return TFormAttributesEditor::VK_DELETE;
  default: return 0;
  }
}

class AttributesDialog : public QDialog {
public:
  AttributesDialog(QWidget *parent, TFormAttributesEditor &editor, IExportDialogs &dialogs)
      : QDialog(parent), FEditor(editor), FDialogs(dialogs) {
    setWindowTitle(QString::fromUtf8(TFormAttributesEditor::CaptionText));
    resize(481, 313);

    eTitle = new QLineEdit(this);
    memDescription = new QPlainTextEdit(this);
    eAuthor = new QLineEdit(this);
    lbRubricators = new QListWidget(this);
    btnOK = new QPushButton(QStringLiteral("Готово"), this);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnAdd = new QToolButton(this);
    btnDelete = new QToolButton(this);
    btnAdd->setIcon(BindingIcon(true));
    btnDelete->setIcon(BindingIcon(false));
    btnAdd->setAccessibleName(QString::fromUtf8(TFormAttributesEditor::AddHintText));
    btnDelete->setAccessibleName(QString::fromUtf8(TFormAttributesEditor::DeleteHintText));
    for (QToolButton *b : {btnAdd, btnDelete}) {
      b->setFocusPolicy(Qt::NoFocus);
      b->setAutoRaise(true);
      b->setFixedSize(23, 22);
    }
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Название"), this), 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(eTitle, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Описание"), this), 1, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(memDescription, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Автор"), this), 2, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(eAuthor, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Рубрикаторы"), this), 3, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(lbRubricators, 3, 1);
    auto *tools = new QVBoxLayout;
    tools->addWidget(btnAdd);
    tools->addWidget(btnDelete);
    tools->addStretch();
    grid->addLayout(tools, 3, 2);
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

    setTabOrder(eTitle, memDescription);
    setTabOrder(memDescription, eAuthor);
    setTabOrder(eAuthor, lbRubricators);
    setTabOrder(lbRubricators, btnOK);
    setTabOrder(btnOK, btnCancel);
    memDescription->setTabChangesFocus(true);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QToolButton::clicked, this, [this] { Act([this] { FEditor.ExecuteAddRubrItem(FDialogs); }); });
    connect(btnDelete, &QToolButton::clicked, this,
            [this] { Act([this] { FEditor.ExecuteDeleteRubrItem(FDialogs); }); });
    connect(lbRubricators, &QListWidget::currentRowChanged, this, [this](int row) {
      if (FRefreshing) return;
      FEditor.SetItemIndex(row);
      UpdateActions();
    });
    lbRubricators->installEventFilter(this);

    eTitle->setText(FromAnsi(editor.eTitle));
    memDescription->setPlainText(FromAnsi(editor.memDescription()));
    eAuthor->setText(FromAnsi(editor.eAuthor));
    RefreshList();
    eTitle->setFocus();
  }

  // The entered texts into the editor.
  void Store() {
    FEditor.eTitle = ToAnsi(eTitle->text());
    FEditor.SetDescription(ToAnsi(memDescription->toPlainText()));
    FEditor.eAuthor = ToAnsi(eAuthor->text());
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == lbRubricators && event->type() == QEvent::KeyRelease) {
      auto *key = static_cast<QKeyEvent *>(event);
      if (!key->isAutoRepeat()) {
        const uint16_t vk = VirtualKeyOf(key->key());
        const auto shift = ShiftOf(key->modifiers());
        Act([this, vk, shift] { FEditor.lbRubricatorsKeyUp(FDialogs, vk, shift); });
      }
    }
    return QDialog::eventFilter(watched, event);
  }

private:
  template <class F> void Act(F action) {
    action();
    RefreshList();
  }

  void RefreshList() {
    FRefreshing = true;
    lbRubricators->clear();
    for (const AnsiString &line : FEditor.RubricatorLines()) lbRubricators->addItem(FromAnsi(line));
    lbRubricators->setCurrentRow(FEditor.ItemIndex());
    FRefreshing = false;
    UpdateActions();
  }

  void UpdateActions() {
    FEditor.actDeleteRubrItemUpdate();
    btnDelete->setEnabled(FEditor.DeleteEnabled());
  }

  TFormAttributesEditor &FEditor;
  IExportDialogs &FDialogs;
  bool FRefreshing = false;
  QLineEdit *eTitle, *eAuthor;
  QPlainTextEdit *memDescription;
  QListWidget *lbRubricators;
  QPushButton *btnOK, *btnCancel;
  QToolButton *btnAdd, *btnDelete;
};

class SelectRubrItemDialog : public QDialog {
public:
  SelectRubrItemDialog(QWidget *parent, TFormSelectRubrItem &form, IExportDialogs &dialogs)
      : QDialog(parent), FForm(form), FDialogs(dialogs) {
    setWindowTitle(QString::fromUtf8(TFormSelectRubrItem::CaptionText));
    resize(452, 333);
    VT = new QTreeWidget(this);
    VT->setHeaderHidden(true);
    VT->setColumnCount(1);
    auto *btnOK = new QPushButton(QStringLiteral("Готово"), this);
    auto *btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 8, 8);
    main->addWidget(VT, 1);
    main->addLayout(buttons);

    for (const auto &top : form.VT.TopNodes()) AddNode(nullptr, top.get());
    VT->expandAll();
    if (TRubrNode *focused = form.VT.FocusedNode(); focused != nullptr && FItems.contains(focused))
      VT->setCurrentItem(FItems.value(focused));

    connect(VT, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
      TRubrNode *node = FNodes.value(item, nullptr);
      FForm.VT.SetFocusedNode(node);
      FForm.VT.Select(node);
    });
    // A double click anywhere in the tree, empty space included, is OK.
    VT->viewport()->installEventFilter(this);
    connect(btnOK, &QPushButton::clicked, this, [this] { Finish(IExportDialogs::mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Finish(IExportDialogs::mrCancel); });
    VT->setFocus();
  }

  void reject() override { Finish(IExportDialogs::mrCancel); }
  void accept() override { Finish(IExportDialogs::mrOk); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == VT->viewport() && event->type() == QEvent::MouseButtonDblClick) {
      if (FForm.VTDblClick(FDialogs)) QDialog::done(FForm.ModalResult());
      return true;
    }
    return QDialog::eventFilter(watched, event);
  }

private:
  void AddNode(QTreeWidgetItem *parent, TRubrNode *node) {
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(VT);
    item->setText(0, FromAnsi(FForm.VTGetText(*node)));
    FItems.insert(node, item);
    FNodes.insert(item, node);
    for (const auto &child : node->Children) AddNode(item, child.get());
  }

  void Finish(int result) {
    if (FForm.CloseModal(result, FDialogs)) QDialog::done(FForm.ModalResult());
  }

  TFormSelectRubrItem &FForm;
  IExportDialogs &FDialogs;
  QTreeWidget *VT;
  QHash<TRubrNode *, QTreeWidgetItem *> FItems;
  QHash<QTreeWidgetItem *, TRubrNode *> FNodes;
};

}  // namespace

bool TQtExportDialogs::ShowAttributesEditor(TFormAttributesEditor &editor) {
  AttributesDialog dialog(FParent, editor, *this);
  const int result = dialog.exec();
  dialog.Store();
  return result == QDialog::Accepted;
}

int TQtExportDialogs::ShowSelectRubrItem(TFormSelectRubrItem &form) {
  SelectRubrItemDialog dialog(FParent, form, *this);
  dialog.exec();
  return form.ModalResult();
}

bool TQtExportDialogs::Confirm(const AnsiString &text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdU16String(FApplicationTitle), FromAnsi(text),
                  QMessageBox::Ok | QMessageBox::Cancel, FParent);
  return box.exec() == QMessageBox::Ok;
}

void TQtExportDialogs::ShowMessage(const AnsiString &text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdU16String(FApplicationTitle), FromAnsi(text),
                  QMessageBox::Ok, FParent);
  box.exec();
}
