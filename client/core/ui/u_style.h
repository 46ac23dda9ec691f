#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QWidget;

// The user's look for a window: font name, font height in pixels at zoom 1
// (of the character cell, see setPixelFont) and the zoom factor.
struct DisplaySettings {
    QString font;
    int fontsize = 24;
    double bei = 1.0;

    bool operator==(const DisplaySettings &) const = default;
};

// The session's settings (font, fontsize, bei of sysmain); the defaults
// without a session.
DisplaySettings sessionDisplaySettings();

// What a styled control receives: the font name, the scaled font height h
// (a cell height, see setPixelFont), the zoom factor in force and the font
// height at zoom 1.
struct DisplayStyle {
    QString font;
    int h = 24;
    double bei = 1.0;
    int fontsize = 24;
};

// A control that styles itself (and everything inside it) in place of the
// generic rules.
class DisplayStyled {
public:
    virtual ~DisplayStyled() = default;
    virtual void applyDisplayStyle(const DisplayStyle &style) = 0;
};

// The client's main window, which dialogs and the busy window are centred
// on; the main window hands itself over when it is created (null: none).
void SetMainWindow(QWidget *window);
QWidget *MainWindow();

// Applies font, font height and zoom factor to a window and its controls and
// centres it on the main window (SetMainWindow; the screen when there is
// none). Sizes are taken from the base size the window
// and each control had when first styled (or, for a window the user has
// resized since, from its size at the zoom last applied), so styling at any
// factor and back returns every size exactly. A factor of 0 or below counts
// as 1. Message boxes, input boxes, popup menus and file dialogs take the
// same face and height h, so they follow the settings and the zoom like the
// windows. Writes three lines to the day's log (width against the work area,
// then the new width twice), tagged with the window's object name.
void ApplyDisplaySettings(QWidget *window, const DisplaySettings &settings);

// The session's settings (font, fontsize, bei of sysmain).
void ApplyDisplaySettings(QWidget *window);

// The controls' part alone, for controls built after their window was
// styled: no log lines, the window keeps its size and place.
void ApplyDisplaySettingsToControls(QWidget *window, const DisplaySettings &settings);

// The font height at which the designs give the grids' column widths.
// Every column takes its designed width times fontsize / this height and
// the zoom factor (halves to even); a column whose field a grid names
// (SetColumnsWidestValues) is widened as far as the widest text its format
// can show needs, and every shown column as far as its title needs, so
// nothing is cut at any font height.
constexpr int kColumnBaseHeight = 24;
int scaledColumnWidth(int width, int fontsize, double bei);
// Field -> the widest text its column must show whole (an amount, a number).
void SetColumnsWidestValues(QWidget *grid, const QHash<QString, QString> &widest);
// The width a cell of `view` needs to show `text` whole in the view's font.
int cellWidthFor(const QWidget *view, const QString &text);

// h: the font height at the factor, halves to even; a factor of 0 or below
// counts as 1.
int scaledFontHeight(int fontsize, double bei);
double effectiveZoom(double bei);

// Folder of the daily log written by the styling; the program's folder
// unless set (tests point it elsewhere). An empty text restores the default.
QString styleLogFolder();
void setStyleLogFolder(const QString &folder);

// Centres `w` on the work area of the screen it is on, held within it: a
// larger window is made as small as its minimum allows and placed with its
// top left corner on the area.
void centreOnScreen(QWidget *w);

// Sets the font family (when not empty) and font height (when above 0) of
// `w`, keeping its other font properties. Every font height here is a
// height in pixels of the character cell, internal leading included (as the
// settings and window designs give it): the pixel size Qt gets is the one at
// which the chosen face's cell is that high.
void setPixelFont(QWidget *w, const QString &family, int height);

// The font height last set on `w` through setPixelFont; the cell height of
// its font otherwise.
int fontHeightOf(const QWidget *w);
