// What a control's widget does for the toolkit besides its own work: the keys its handler may
// take and the tooltip shown for its hint.
#pragma once

#include <QObject>

class TControl;

namespace toolkit_detail {

/// Filters the events of its control's widget.
class ControlEvents : public QObject {
  public:
    explicit ControlEvents(TControl& control) : control_(control) {}

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TControl& control_;
};

} // namespace toolkit_detail
