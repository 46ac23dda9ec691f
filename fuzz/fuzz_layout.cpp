// The layout document reader, and the writer over what it read.
#include "layoutDocument.h"
#include "ttext.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The offscreen platform lets a QGuiApplication exist without a display; being static, it
    // lives across all runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Both factors are 96 / 25.4, about 3.78 pixels per millimetre.
    const LayoutMetrics metrics{96 / 25.4, 96 / 25.4};
    // A 210×297 millimetre scene.
    TprintScene scene(QString(), 210, 297);
    try {
        ReadLayoutDocument(ParseLayoutText(text), scene, QStringLiteral("m"), QString(), metrics);
    } catch (const LayoutDocumentError &) {
        return 0;
    }
    try {
        WriteLayoutDocument(scene, QStringLiteral("m"), QStringLiteral("n"), metrics);
    } catch (const LayoutDocumentError &e) {
        // Writing back what was read may fail only with a Picture error; any other kind aborts.
        if (e.kind() != LayoutDocumentError::Picture)
            std::abort();
    }
    return 0;
}
