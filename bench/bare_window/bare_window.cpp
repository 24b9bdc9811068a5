// What the game's first frame is measured against: a bare Qt window that paints one 800x600
// picture with a line of Japanese text and writes "first frame" on standard error when that
// first paint is done, as the game does under MORUN_MARK_FIRST_FRAME (scripts/startup-figures).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

class View : public QWidget {
public:
    View() : picture_(800, 600, QImage::Format_RGB32)
    {
        for (int y = 0; y < picture_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture_.scanLine(y));
            for (int x = 0; x < picture_.width(); ++x)
                row[x] = qRgb(x * 255 / 800, y * 255 / 600, 96);
        }
        setFixedSize(picture_.size());
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("はじめての画面"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
        painter.setFont(QFont(QStringLiteral("IPAGothic"), 24));
        painter.setPen(Qt::white);
        painter.drawText(40, 300, QStringLiteral("吾輩は猫である。名前はまだ無い。"));
        if (!marked_) {
            marked_ = true;
            fputs("first frame\n", stderr);
            fflush(stderr);
        }
    }

private:
    QImage picture_;
    bool marked_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    View view;
    view.show();
    return app.exec();
}
