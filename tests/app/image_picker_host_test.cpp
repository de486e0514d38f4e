#include "app_shell_fixture.h"

#include "platform/image_picker.h"
#include "providers/app_context.h"
#include "support/log_capture.h"

#include <QTest>

namespace velquarin {
namespace {

class ImagePickerHostTest : public test::AppShellTest {};

bool showsAFileDialog(QQuickItem *item)
{
    if (item->isVisible() && QByteArray(item->metaObject()->className()).contains("FileDialog"))
        return true;
    for (QQuickItem *child : item->childItems())
        if (showsAFileDialog(child))
            return true;
    return false;
}

// The gallery of a till without a system dialog is Qt's own file dialog,
// which needs more QML modules than the rest of the app: it opens, and
// closing it cancels the pick.
TEST_F(ImagePickerHostTest, TheGalleryOpensItsFileDialogAndClosingItCancels)
{
    test::LogCapture log;
    QQuickWindow *w = startApp();
    ASSERT_TRUE(w);
    bool done = false;
    QStringList picked{QStringLiteral("none yet")};
    auto pick = [](ImagePicker &picker, bool &finished, QStringList &files) -> QCoro::Task<void> {
        files = co_await picker.pickImageFiles();
        finished = true;
    }(context().imagePicker(), done, picked);
    ASSERT_TRUE(test::waitUntil([&] { return showsAFileDialog(w->contentItem()); }, std::chrono::seconds(10)))
        << log.joined().toStdString();
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("is not installed"))) << log.joined().toStdString();
}

}  // namespace
}  // namespace velquarin
