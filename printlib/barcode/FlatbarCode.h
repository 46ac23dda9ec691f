#pragma once

// Barcode encoding in plain C++: a text becomes the prepared (readable) text,
// its check characters and an element string, one code per bar or space:
//   '0'..'3'  space of width w0..w3
//   '5'..'8'  full-height bar of width w0..w3
//   'A'..'D'  half-height bar of width w0..w3
// The module widths w0..w3 come from the narrow width ("Modul") and the
// wide-to-narrow ratio.

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Symbologies; the ordinal is the stored bar type.
enum class TFlatColeType {
    Code25IL = 0,
    Code25IT,
    Code25Mx,
    Code39,
    Code39Ext,
    Code128A,
    Code128B,
    Code128C,
    Code93,
    Code93Ext,
    CodeMSI,
    PostNet,
    Codabar,
    EAN8,
    EAN13,
    EAN128A,
    EAN128B,
    EAN128C,
    UPC_A,
    UPC_EODD,
    UPC_EVEN,
    UPC_S2,
    UPC_S5,
};
constexpr int kBarTypeCount = 23;

// Turn of the finished picture: anticlockwise quarter turns.
enum class TFlatRotation { raNone = 0, ra090 = 1, ra180 = 2, ra270 = 3 };

// Names of a stored bar type (0..22); empty for any other number.
struct BarTypeNames {
    const char *caption; // list entry of the property dialog: "Code25IL", "EAN13", "UPC_S2", ...
    const char *barCode; // the control's display name: "Code InterLeaved 2.5", "EAN-13", ...
    const char *symbology; // what it is: "Interleaved 2 of 5", ...
};
BarTypeNames BarTypeName(int barType);

struct ModuleWidths {
    std::array<int, 4> w{}; // w0..w3, pixels
    double ratio = 2.0;     // the ratio after the symbology's adjustment
};

// Ratio adjusted by symbology, then w0 = modul, w1 = round(modul * ratio)
// (halves to even), w2 = w1 * 3 div 2, w3 = 2 * w1.
ModuleWidths ComputeModuleWidths(TFlatColeType type, int modul, double ratio);

struct BarcodeSymbol {
    std::u16string text;      // prepared text, also the readable text
    std::vector<int> checks;  // check characters in encoding order, as values
    std::string elements;     // element codes
    std::string error;        // not empty: the text cannot be encoded, no elements
};

// Prepares and encodes `text`. `checksum` adds the optional check characters
// of Code 39 and EAN-128.
BarcodeSymbol EncodeBarcode(TFlatColeType type, std::u16string_view text, bool checksum);
// Same, with the result reused (no allocation once its buffers have grown).
void EncodeBarcode(TFlatColeType type, std::u16string_view text, bool checksum, BarcodeSymbol &out);

// Widest symbol drawn, in modules: a wider one has no room on any sheet at
// one printer pixel a module.
inline constexpr int kMaxBarcodeModules = 20000;
// Longest value (UTF-16 units, before preparation) a kind encodes: longer
// values would pass kMaxBarcodeModules. 0 for the kinds that read a fixed
// number of digits and stop there (EAN, UPC and the add-ons).
int MaxBarcodeTextLength(TFlatColeType type);

// EAN, UPC-A and UPC-E pictures put their digits under the bars in groups.
bool IsEanUpcType(TFlatColeType type);

// One bar or space of an element string.
enum class RunKind { Space, Bar, HalfBar };
struct BarRun {
    RunKind kind;
    int width;
};
std::vector<BarRun> ElementRuns(std::string_view elements, const ModuleWidths &widths);
// Total width in pixels of an element string.
int ElementsWidth(std::string_view elements, const ModuleWidths &widths);
