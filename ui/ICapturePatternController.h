#pragma once
// The accessory of the capture panel of the settings panel: below the open
// panel, the rule that makes a pattern of the chosen file (tags 0 "*.ext",
// 1 "name.*", 2 the whole name) and whether the pattern is added to the one
// already there. The view is made again from its interface file at every
// capture and lives until the next one or until the controller goes.
#include <QObject>
#include <QPointer>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QWidget;

namespace Ui {
class CapturePatternAccessoryView;
}

class ICapturePatternController : public QObject {
    Q_OBJECT
public:
    explicit ICapturePatternController(QObject* parent = nullptr);
    ~ICapturePatternController() override;

    // Makes the view from its interface file; false when it could not.
    bool loadAccessoryView();
    QWidget* getAccessoryView() const { return accessoryView.data(); }
    // The tag of the chosen rule; 0 without a view or a chosen rule.
    int getPatternRule() const;
    // Chooses the rule with that tag (none for an unknown tag).
    void setPatternRule(int rule);
    // Whether "combine" is on; true without a check box.
    bool isCombPatWithPrev() const;
    void setCombPatWithPrev(bool on);

public slots:
    // The controls take effect when the panel is confirmed.
    void changePatternRules() {}
    void changeCombinePattern() {}

private:
    std::unique_ptr<Ui::CapturePatternAccessoryView> m_pUi;
    QPointer<QWidget> accessoryView;
    QPointer<QButtonGroup> makePatternRules;
    QPointer<QCheckBox> combinePatternWithPrev;
};
