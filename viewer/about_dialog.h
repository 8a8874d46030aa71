// CRQraABOUT: the viewer's version dialog (template 100, "ﾊﾞｰｼﾞｮﾝ情報"):
// the program icon, the product name and version, an OK button.
#pragma once

#include <QDialog>

class CRQraABOUT : public QDialog {
public:
    enum : int { kTemplate = 100 };
    static constexpr const char16_t* kTitle = u"ﾊﾞｰｼﾞｮﾝ情報";
    static constexpr const char16_t* kProduct = u"Quorvel Report 2000 Preview";
    static constexpr const char16_t* kVersion = u"Version 1.0";

    explicit CRQraABOUT(QWidget* parent = nullptr);
};
