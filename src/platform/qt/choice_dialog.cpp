/*
 * Builds a Qt dialog on the stack, blocks in its event loop, and turns the way it closed into an
 * index or -1.
 */
#include "platform/qt/choice_dialog.h"

#include "platform/message_box.h"

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int RunChoiceDialog(HWND, const char16_t* title, const char16_t* text, const std::vector<std::u16string>& items,
                    const char16_t* okText, const char16_t* cancelText)
{
    EnsureGuiApplication();
    QDialog dialog;
    dialog.setWindowTitle(QString::fromUtf16(title));
    dialog.setFont(QFont(QStringLiteral("IPAPGothic"), 9));
    // The layout belongs to the dialog, and the widgets placed in it become the dialog's children,
    // so they are all destroyed with it.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QString::fromUtf16(text)));
    auto* list = new QComboBox;
    for (const std::u16string& item : items)
        list->addItem(QString::fromStdU16String(item));
    // With no items the current index stays -1, so even the first button then returns -1.
    list->setCurrentIndex(items.empty() ? -1 : 0);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QString::fromUtf16(okText));
    auto* cancel = new QPushButton(QString::fromUtf16(cancelText));
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Esc and the close box reject the dialog just as the second button does.
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return list->currentIndex();
}
