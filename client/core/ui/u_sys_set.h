#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class Tsysmain;

namespace vemo {
class IniFile;
class TitleStrip;
}

// The settings dialog: font, font height, rows per page, date order and the
// default date range of the lists, kept in the session and in section
// "myset" of "jzb_set.ini".
class TF_sys_set : public QDialog {
    Q_OBJECT
public:
    // On `sysmain` and `setini`.
    explicit TF_sys_set(QWidget *parent = nullptr);
    TF_sys_set(Tsysmain *session, vemo::IniFile *ini, QWidget *parent = nullptr);

    // Fills the controls from the session; an error stops the filling.
    void FormShow();
    // Saves into the file and then into the session; a write error is shown
    // and leaves the session unchanged.
    void ColorSpeedButton1Click();
    // The close picture: closes with the cancel result.
    void cyAdvSpeedButton1Click();

    vemo::TitleStrip *l_title;
    QToolButton *cyAdvSpeedButton1;
    QComboBox *box_font;
    QSpinBox *Spin_fontsize;
    QSpinBox *Spin_perpage;
    QComboBox *box_sort;
    QComboBox *box_dateset;
    QPushButton *ColorSpeedButton1;
    QLabel *noteLabel;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void fitToContents();

    Tsysmain *m_session;
    vemo::IniFile *m_ini;
};
