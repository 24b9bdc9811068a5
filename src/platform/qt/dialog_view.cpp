/*
 * Builds a Qt widget for each control in a dialog template and keeps it in step with the Dialog
 * model, which holds the real state. A widget signal, key press or focus change goes through Act
 * to one of the model's User calls, and Sync then writes the model's state back into the widgets
 * with their signals blocked. Trackbars differ: they call the model directly and leave Sync to a
 * timer. Layout comes from dialog units, scaled by the measured size of the dialog font. Once
 * Close has set m_closing, no further action leads to a Sync.
 */
#include "platform/qt/dialog_view.h"

#include "platform/qt/dialog.h"
#include "platform/message_box.h"
#include "platform/qt/font.h"
#include "platform/qt/modal.h"
#include "platform/qt/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <map>

namespace {

// The length is passed on, so the text need not end in a null and may contain one.
QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
std::u16string FromQ(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

// Layout and text share this font: DialogBaseUnits measures it and the dialog hands it down to its
// child widgets. Changing the face or size here therefore rescales every template.
QFont DialogQFont()
{
    QFont font(ToQ(Platform::ResolveFaceName(u"ＭＳ Ｐゴシック")));
    font.setPointSize(9);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QFont ControlQFont(const DialogFont& spec)
{
    QFont font(ToQ(Platform::ResolveFaceName(spec.face)));
    // A pixel height wins over a point size; with neither above zero, Qt's default size stays.
    if (spec.pixelHeight > 0)
        font.setPixelSize(spec.pixelHeight);
    else if (spec.pointSize > 0)
        font.setPointSize(spec.pointSize);
    font.setFixedPitch(spec.fixedPitch);
    return font;
}

struct BaseUnits {
    int x, y;
};

// Measured once, on first use, and kept for the life of the process. The application object must
// exist before QFontMetrics is used, hence the call inside the initialiser.
BaseUnits DialogBaseUnits()
{
    static BaseUnits units = [] {
        EnsureGuiApplication();
        QFontMetrics metrics(DialogQFont());
        int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The average width of the 52 letters, rounded to the nearest pixel: an advance of 338
        // gives 338 / 26 = 13, then (13 + 1) / 2 = 7, where a plain 338 / 52 would give 6.
        return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
    }();
    return units;
}

// A trackbar tells what moved it by the codes of the original control.
class TrackSlider : public QSlider {
public:
    // The callback takes a code and a position. The position is real only for the two thumb codes;
    // the others pass 0.
    TrackSlider(Qt::Orientation orientation, QWidget* parent, std::function<void(int, int)> notify)
        : QSlider(orientation, parent), m_notify(std::move(notify))
    {
        connect(this, &QSlider::sliderMoved, this, [this](int v) { m_notify(TB_THUMBTRACK, v); });
        connect(this, &QSlider::sliderReleased, this, [this] { m_notify(TB_THUMBPOSITION, value()); });
        // Covers page steps from clicks in the groove. Page keys never get here, because
        // keyPressEvent keeps them from QSlider, so a step is not reported twice.
        connect(this, &QSlider::actionTriggered, this, [this](int action) {
            if (action == QAbstractSlider::SliderPageStepAdd)
                m_notify(TB_PAGEDOWN, 0);
            else if (action == QAbstractSlider::SliderPageStepSub)
                m_notify(TB_PAGEUP, 0);
        });
    }

protected:
    // The slider does not move itself for these keys. It only reports the code, and the later Sync
    // puts the handle where the model says.
    void keyPressEvent(QKeyEvent* event) override
    {
        int code = -1;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: code = TB_LINEUP; break;
        case Qt::Key_Right:
        case Qt::Key_Down: code = TB_LINEDOWN; break;
        case Qt::Key_PageUp: code = TB_PAGEUP; break;
        case Qt::Key_PageDown: code = TB_PAGEDOWN; break;
        case Qt::Key_Home: code = TB_TOP; break;
        case Qt::Key_End: code = TB_BOTTOM; break;
        // Keys the slider has no use for, such as Enter and Escape, go on from QSlider to the
        // parent dialog, which passes them to the model.
        default: QSlider::keyPressEvent(event); return;
        }
        event->accept();
        m_notify(code, 0);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // One event counts as one line, however large its delta. QSlider's own wheel handling is
        // left out, as it would move the handle without asking the model.
        event->accept();
        m_notify(event->angleDelta().y() > 0 ? TB_LINEUP : TB_LINEDOWN, 0);
    }

private:
    std::function<void(int, int)> m_notify;
};

class QtDialogView;

// Keeps Qt from ending the dialog by itself: Enter, Escape and the window's close button become
// requests to the model. The view owns this object and deletes it, so the reference stays valid.
class QtDialog : public QDialog {
public:
    QtDialog(QWidget* parent, QtDialogView& view) : QDialog(parent), m_view(view) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QtDialogView& m_view;
};

class QtDialogView : public DialogView, public QObject {
public:
    explicit QtDialogView(Dialog& dialog);
    ~QtDialogView() override { delete m_dialog; }

    void Sync() override;
    void Exec() override;
    void ShowModeless() override;
    void Close(int result) override;
    bool SavePng(const std::string& path) override;

    QDialog* Widget() { return m_dialog; }
    Dialog& Model() { return m_model; }
    bool eventFilter(QObject* object, QEvent* event) override;

    // Runs a player's action, then shows what it changed.
    template <typename F> void Act(F&& action)
    {
        action();
        // Tested after the action, since the action may itself have led to Close. A Sync then
        // would work on a dialog that is already going away.
        if (!m_closing)
            Sync();
    }

private:
    QRect PixelRect(const ControlSpec& spec) const;
    void Build();

    Dialog& m_model;
    QtDialog* m_dialog = nullptr;
    // Filled by Build alone, so iterating stays valid when an event during Sync leads to another
    // Sync. If two controls share an id, the later one takes the entry.
    std::map<int, QWidget*> m_widgets;
    // The versions last copied into the widgets. A missing entry reads as 0, so a control whose
    // version is still 0 counts as already shown.
    std::map<int, uint64_t> m_itemsVersion, m_bitmapVersion;
    // A control's font is applied once; a later change of font in the model is not picked up.
    std::map<int, bool> m_fontSet;
    bool m_running = false;
    // Set by Close and never cleared, so a view serves for one showing.
    bool m_closing = false;
};

void QtDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: m_view.Act([&] { m_view.Model().UserEnter(); }); return;
    case Qt::Key_Escape: m_view.Act([&] { m_view.Model().UserEscape(); }); return;
    default: QDialog::keyPressEvent(event);
    }
}

void QtDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window counts as Escape. If the model does not end on it, the event is ignored
    // below and the window stays open.
    if (!m_view.Model().Ended())
        m_view.Act([&] { m_view.Model().UserEscape(); });
    if (m_view.Model().Ended())
        event->accept();
    else
        event->ignore();
}

// QDialog's own reject would hide the dialog and leave exec while the model still ran. Here the
// window goes only when Close is called.
void QtDialog::reject()
{
    if (!m_view.Model().Ended())
        m_view.Act([&] { m_view.Model().UserEscape(); });
}

// Prefers the parent dialog's widget, then the top-level window holding the owner's game view. A
// parent whose view is not a QtDialogView falls through to the owner; with neither, the dialog has
// no Qt parent.
QWidget* OwnerWidget(Dialog& dialog)
{
    if (Dialog* parent = dialog.Parent())
        if (auto* view = dynamic_cast<QtDialogView*>(parent->View()))
            return view->Widget();
    if (dialog.Owner() && IsWindow(dialog.Owner()))
        if (auto* widget = static_cast<QWidget*>(GameViewWidget(dialog.Owner())))
            return widget->window();
    return nullptr;
}

QtDialogView::QtDialogView(Dialog& dialog) : m_model(dialog)
{
    m_dialog = new QtDialog(OwnerWidget(dialog), *this);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // Must come before Build, where label sizes, combo box heights and row counts are measured
    // with the inherited font.
    m_dialog->setFont(DialogQFont());
    Build();
}

QRect QtDialogView::PixelRect(const ControlSpec& spec) const
{
    int x = DialogUnitsToPixelsX(spec.x), y = DialogUnitsToPixelsY(spec.y);
    int w = DialogUnitsToPixelsX(spec.width), h = DialogUnitsToPixelsY(spec.height);
    // A client size is in pixels and replaces the size in dialog units, but the position still
    // comes from the units. A border adds one pixel on each side: 100 x 80 becomes 102 x 82.
    if (spec.clientWidth > 0 && spec.clientHeight > 0) {
        int border = (spec.flags & ControlBorder) ? 2 : 0;
        w = spec.clientWidth + border;
        h = spec.clientHeight + border;
    }
    return QRect(x, y, w, h);
}

void QtDialogView::Build()
{
    const DialogTemplate& t = m_model.Template();
    m_dialog->setFixedSize(DialogUnitsToPixelsX(t.width), DialogUnitsToPixelsY(t.height));
    for (const ControlSpec& spec : t.controls) {
        QWidget* widget = nullptr;
        int id = spec.id;
        Dialog& model = m_model;
        switch (spec.kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* button = new QPushButton(ToQ(spec.text), m_dialog);
            // Qt turns auto-default on for buttons in a dialog, which would let a focused button
            // take the default role from the one the template names.
            button->setAutoDefault(false);
            button->setDefault(spec.kind == ControlKind::DefaultButton);
            connect(button, &QPushButton::clicked, this, [this, &model, id] { Act([&] { model.UserClick(id); }); });
            widget = button;
            break;
        }
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(ToQ(spec.text), m_dialog);
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->lower();
            widget = box;
            break;
        }
        case ControlKind::Label: widget = new QLabel(ToQ(spec.text), m_dialog); break;
        case ControlKind::BitmapStatic: {
            auto* label = new QLabel(m_dialog);
            if (spec.flags & ControlBorder) {
                label->setFrameStyle(QFrame::Box | QFrame::Plain);
                label->setLineWidth(1);
            }
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(m_dialog);
            // Digits only, or nothing at all, so the field can be emptied. The edit owns the
            // validator.
            if (spec.flags & ControlDigitsOnly)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            // textEdited comes from the player's typing and not from setText, so Sync cannot set
            // it off.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, &model, id](const QString& text) { Act([&] { model.UserType(id, FromQ(text)); }); });
            widget = edit;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(m_dialog);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            list->setUniformItemSizes(true);
            connect(list, &QListWidget::itemSelectionChanged, this, [this, &model, id, list] {
                auto selected = list->selectedItems();
                // An empty selection reaches the model as row -1.
                int row = selected.isEmpty() ? -1 : list->row(selected.front());
                Act([&] { model.UserSelect(id, row); });
            });
            connect(list, &QListWidget::itemDoubleClicked, this, [this, &model, id, list](QListWidgetItem* item) {
                // The row is read before Act, because the Sync in it may refill the list and
                // delete the item.
                int row = list->row(item);
                Act([&] { model.UserDoubleClick(id, row); });
            });
            widget = list;
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(m_dialog);
            // The template's height includes the drop-down list, so one row is taken off for the
            // closed box. With a base height of 12, 60 units are 90 pixels; at 12 pixels a row
            // that is 7 - 1 = 6 items. The inner max prevents a division by zero and the outer one
            // keeps at least one row.
            combo->setMaxVisibleItems(std::max(1, DialogUnitsToPixelsY(spec.height) / std::max(1, combo->fontMetrics().height()) - 1));
            connect(combo, &QComboBox::activated, this, [this, &model, id](int index) { Act([&] { model.UserSelect(id, index); }); });
            widget = combo;
            break;
        }
        case ControlKind::Radio: {
            auto* radio = new QRadioButton(ToQ(spec.text), m_dialog);
            // All radio buttons share one Qt parent, so Qt would treat them as a single group and
            // refuse to uncheck the last one checked. The model decides which are checked.
            radio->setAutoExclusive(false);
            connect(radio, &QRadioButton::clicked, this, [this, &model, id] { Act([&] { model.UserClick(id); }); });
            widget = radio;
            break;
        }
        case ControlKind::CheckBox: {
            auto* check = new QCheckBox(ToQ(spec.text), m_dialog);
            connect(check, &QCheckBox::clicked, this, [this, &model, id] { Act([&] { model.UserClick(id); }); });
            widget = check;
            break;
        }
        case ControlKind::TrackbarHorizontal:
        case ControlKind::TrackbarVertical: {
            bool vertical = spec.kind == ControlKind::TrackbarVertical;
            auto* slider = new TrackSlider(vertical ? Qt::Vertical : Qt::Horizontal, m_dialog,
                                           [this, &model, id](int code, int position) {
                                               // The view is the timer's context, so a pending call
                                               // is dropped if the view is deleted first.
                                               model.UserScroll(id, code, position);
                                               // Qt applies its own step after telling; put ours back after it.
                                               QTimer::singleShot(0, this, [this] { if (!m_closing) Sync(); });
                                           });
            // The original's vertical trackbar has its minimum at the top.
            slider->setInvertedAppearance(vertical);
            slider->setTickPosition(QSlider::NoTicks);
            widget = slider;
            break;
        }
        }
        QRect r = PixelRect(spec);
        // A width of 0 asks for the label's natural size. Sync never changes geometry, so longer
        // text set later does not widen it.
        if (spec.kind == ControlKind::Label && spec.width == 0) {
            widget->adjustSize();
            r.setSize(widget->size());
        }
        // The template height was for the opened list; the closed box gets its natural height, but
        // at least 12 units.
        if (spec.kind == ControlKind::ComboBox)
            r.setHeight(std::max(widget->sizeHint().height(), DialogUnitsToPixelsY(12)));
        widget->setGeometry(r);
        // Controls with IDC_STATIC cannot be told apart by id, so they are neither synced nor
        // watched for focus and keep what Build gave them.
        if (id != IDC_STATIC) {
            widget->installEventFilter(this);
            m_widgets[id] = widget;
        }
    }
    // Group boxes stay under what they frame.
    for (QObject* child : m_dialog->children())
        if (auto* box = qobject_cast<QGroupBox*>(child))
            box->lower();
}

// Reports focus that Qt moved, by Tab or a click. The comparison with the model's focus stops a
// loop: when Sync calls setFocus the model already names that control. Returning false lets the
// widget handle the event as usual.
bool QtDialogView::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && !m_closing)
        for (auto& [id, widget] : m_widgets)
            if (widget == object && m_model.Focus() != id) {
                int control = id;
                Act([&] { m_model.UserFocus(control); });
                break;
            }
    return false;
}

void QtDialogView::Sync()
{
    m_dialog->setWindowTitle(ToQ(m_model.Caption()));
    RECT rect = m_model.Rect();
    if (m_dialog->pos() != QPoint(rect.left, rect.top))
        m_dialog->move(rect.left, rect.top);
    for (auto& [id, widget] : m_widgets) {
        // Without this, setting a selection or value would look like the player's action and call
        // back into the model.
        QSignalBlocker block(widget);
        const Dialog::Control* c = m_model.Find(id);
        if (!c) {
            widget->hide();
            continue;
        }
        widget->setEnabled(c->enabled);
        if (c->font && !m_fontSet[id]) {
            widget->setFont(ControlQFont(*c->font));
            m_fontSet[id] = true;
        }
        switch (c->spec->kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton: static_cast<QPushButton*>(widget)->setText(ToQ(c->text)); break;
        case ControlKind::Label: static_cast<QLabel*>(widget)->setText(ToQ(c->text)); break;
        case ControlKind::GroupBox: break;
        case ControlKind::Radio:
        case ControlKind::CheckBox: static_cast<QAbstractButton*>(widget)->setChecked(c->checked); break;
        case ControlKind::Edit: {
            auto* edit = static_cast<QLineEdit*>(widget);
            edit->setMaxLength(c->limit > 0 ? c->limit : 32767);
            // setText moves the cursor to the end, so it is skipped when the text already matches;
            // otherwise typing in the middle of a word would throw the cursor about.
            if (FromQ(edit->text()) != c->text)
                edit->setText(ToQ(c->text));
            break;
        }
        case ControlKind::ListBox: {
            auto* list = static_cast<QListWidget*>(widget);
            // Refilling drops the selection, so it happens only on a new version, and the
            // selection is set afterwards.
            if (m_itemsVersion[id] != c->itemsVersion) {
                list->clear();
                for (const auto& item : c->items)
                    list->addItem(ToQ(item));
                m_itemsVersion[id] = c->itemsVersion;
            }
            if (c->selection < 0) {
                // Qt keeps the current item apart from the selection, so both are cleared.
                list->clearSelection();
                list->setCurrentItem(nullptr);
            } else {
                list->setCurrentRow(c->selection, QItemSelectionModel::ClearAndSelect);
            }
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(widget);
            if (m_itemsVersion[id] != c->itemsVersion) {
                combo->clear();
                for (const auto& item : c->items)
                    combo->addItem(ToQ(item));
                m_itemsVersion[id] = c->itemsVersion;
            }
            // Set after filling, because adding the first item to an empty combo box selects it. A
            // selection of -1 shows none.
            combo->setCurrentIndex(c->selection);
            break;
        }
        case ControlKind::TrackbarHorizontal:
        case ControlKind::TrackbarVertical: {
            auto* slider = static_cast<QSlider*>(widget);
            // The range comes before the value, which Qt clamps to it.
            slider->setRange(c->minimum, c->maximum);
            slider->setPageStep(m_model.PageSize(id));
            slider->setSingleStep(1);
            // During a drag the handle follows the player's hand, not the model.
            if (!slider->isSliderDown())
                slider->setValue(c->position);
            break;
        }
        case ControlKind::BitmapStatic:
            if (m_bitmapVersion[id] != c->bitmapVersion) {
                const DialogBitmap& b = c->bitmap;
                QImage image(b.width, b.height, QImage::Format_RGB32);
                // Pixels lie row by row from the top: in a bitmap 10 wide, x = 3, y = 2 is entry
                // 23. The top byte is forced to 0xFF, as Format_RGB32 expects.
                for (int y = 0; y < b.height; ++y)
                    for (int x = 0; x < b.width; ++x)
                        image.setPixel(x, y, 0xFF000000u | b.pixels[size_t(y) * size_t(b.width) + size_t(x)]);
                static_cast<QLabel*>(widget)->setPixmap(QPixmap::fromImage(image));
                m_bitmapVersion[id] = c->bitmapVersion;
            }
            break;
        }
        // Also brings back a control hidden by an earlier Sync, once the model has it again.
        widget->show();
    }
    if (auto it = m_widgets.find(m_model.Focus()); it != m_widgets.end() && !it->second->hasFocus() && m_dialog->isVisible())
        it->second->setFocus();
}

void QtDialogView::Exec()
{
    // Set before exec, so that a Close from inside the loop uses done, which makes exec return.
    // Exec does no Sync of its own.
    m_running = true;
    {
        ModalLoop loop(m_dialog, [this] {
            // Tries Escape first, as the player would; if the model has still not ended, End(-1)
            // is called.
            if (!m_model.Ended())
                Act([&] { m_model.UserEscape(); });
            if (!m_model.Ended())
                m_model.End(-1);
        });
        m_dialog->exec();
    }
    m_running = false;
}

void QtDialogView::ShowModeless()
{
    m_dialog->show();
    // Comes after show, since Sync gives focus only when the dialog is visible.
    Sync();
}

void QtDialogView::Close(int result)
{
    // Set first, because hiding the window can move focus, and eventFilter must no longer report
    // that.
    m_closing = true;
    if (m_running)
        m_dialog->done(result);
    else
        m_dialog->hide();
}

bool QtDialogView::SavePng(const std::string& path)
{
    // Brings the widgets up to date before the grab, which also works on a dialog not on screen.
    // The result is false if the file cannot be written.
    Sync();
    return m_dialog->grab().save(QString::fromStdString(path), "PNG");
}

} // namespace

// The caller owns the view, which keeps a reference to the dialog, so the dialog must outlive it.
std::unique_ptr<DialogView> MakeDialogView(Dialog& dialog) { return std::make_unique<QtDialogView>(dialog); }

// Multiplies before dividing, so the fraction is lost only once: with a base width of 6, 7 units
// give 42 / 4 = 10 pixels.
int DialogUnitsToPixelsX(int units) { return units * DialogBaseUnits().x / 4; }
int DialogUnitsToPixelsY(int units) { return units * DialogBaseUnits().y / 8; }
