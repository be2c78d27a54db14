#include "Views/Shell/SingleWindow.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace tolvar;

// The opening size of a single-instance window: the size its factory gave
// it, a height-for-width layout included, and never larger than the screen.
class TestSingleWindow : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<QWidget> wrappedWindow(QSize size)
    {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        auto *text = new QLabel(QStringLiteral("Ein langer Satz, der umbricht. ").repeated(40));
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addStretch();
        if (size.isValid())
            window->resize(size);
        return window;
    }

private Q_SLOTS:
    void opensAtTheFactorysSize_data()
    {
        QTest::addColumn<QSize>("size");
        // clang-format off
        QTest::newRow("wide and tall")  << QSize(620, 520);
        QTest::newRow("narrow and low") << QSize(300, 240);
        // clang-format on
    }
    void opensAtTheFactorysSize()
    {
        QFETCH(QSize, size);
        SingleWindow single;
        QWidget *window = single.show([size]() { return wrappedWindow(size); });
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), size);
        single.close();
    }

    void anUnsizedWindowFitsItsContent()
    {
        SingleWindow single;
        QWidget *window = single.show([]() {
            auto w = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(w.get());
            layout->addWidget(new QLabel(QStringLiteral("Kurz")));
            return w;
        });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), window->sizeHint());
        single.close();
    }

    void neverLargerThanTheScreen_data()
    {
        QTest::addColumn<int>("extraWidth");
        QTest::addColumn<int>("extraHeight");
        QTest::addColumn<bool>("minimum");
        // clang-format off
        QTest::newRow("wider")                 << 300 << 0   << false;
        QTest::newRow("taller")                << 0   << 250 << false;
        QTest::newRow("both")                  << 200 << 200 << false;
        QTest::newRow("minimum beyond screen") << 200 << 200 << true;
        // clang-format on
    }
    void neverLargerThanTheScreen()
    {
        QFETCH(int, extraWidth);
        QFETCH(int, extraHeight);
        QFETCH(bool, minimum);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size = available.size() + QSize(extraWidth, extraHeight);
        SingleWindow single;
        QWidget *window = single.show([size, minimum]() {
            auto w = wrappedWindow(size);
            if (minimum)
                w->setMinimumSize(size);
            return w;
        });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3×%4 outside %5×%6")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        single.close();
    }
};

QTEST_MAIN(TestSingleWindow)
#include "TestSingleWindow.moc"
