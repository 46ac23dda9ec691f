#pragma once

// The layout document: one JSON object holding the page and every item.
// Reading fills a scene; writing turns a scene back into compact JSON.

#include "ttext.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

// Why a document could not be read or written; what() is UTF-8.
class LayoutDocumentError : public std::runtime_error {
public:
    enum Kind {
        NoDocument, // empty, blank, not JSON or not an object
        Conversion, // a member of the wrong JSON type or with no number in it
        Picture,    // a picture that does not decode or encode as JPEG
    };
    LayoutDocumentError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

// Screen pixels per millimetre that the item bounds are measured in.
struct LayoutMetrics {
    double PixelPerMmX;
    double PixelPerMmY;
};

// Parses a document text; throws NoDocument unless it holds a JSON object.
nlohmann::ordered_json ParseLayoutText(const QString &text);

// Fills the scene from a parsed document: module name, way name and view
// scale 1 first, then the page, then each item appended to the tool list (the
// scene owns them). Items read before an error stay in the scene.
// Throws LayoutDocumentError.
void ReadLayoutDocument(const nlohmann::ordered_json &document, TprintScene &scene, const QString &moduleName,
                        const QString &wayName, const LayoutMetrics &metrics);

// The document of the scene as compact UTF-8 JSON. Throws Picture when a
// picture cannot become JPEG.
QByteArray WriteLayoutDocument(const TprintScene &scene, const QString &moduleName, const QString &layoutName,
                               const LayoutMetrics &metrics);

// --- pieces of the format, shared with the other readers of the library

// The number form of documents: general form, at most 15 significant digits,
// "." as the decimal separator ("210", "5.5", "26.4583333333333", "1E20").
QString DocumentNumberText(double value);

// Standard Base64 with CR LF after every 76 characters (also after the last
// line when the length is a multiple of 76).
QByteArray EncodePictureText(const QByteArray &bytes);
// Base64 with line breaks skipped; false when the text is not Base64.
bool DecodePictureText(const QString &text, QByteArray &bytes);

// Member readers by the document's rules: a missing member reads as 0, 0.0
// or "", other mismatches throw Conversion.
std::int32_t DocumentInt(const nlohmann::ordered_json &object, const char *key);
double DocumentFloat(const nlohmann::ordered_json &object, const char *key);
QString DocumentText(const nlohmann::ordered_json &object, const char *key);
