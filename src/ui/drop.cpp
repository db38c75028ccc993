// Takes .xlsx files dropped on the path entries. The entries are disabled
// after the first pick and a disabled widget gets no drag events, so the
// window itself takes the drop and finds the entry under it.
#include "ui/drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include "ui/pick.h"
#include "ui/window.h"

namespace tabvane {

namespace {

// The local path of the one .xlsx file that `data` carries, or "".
QString one_workbook(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
  const QString path = urls.first().toLocalFile();
  return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? path : QString();
}

// Routes drag and drop events of the window to drop_target and pick_workbook.
class DropFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter: {
        // Taken for any one workbook, so that moves over the entries follow.
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (one_workbook(enter->mimeData()).isEmpty()) {
          enter->ignore();
        } else {
          enter->acceptProposedAction();
        }
        return true;
      }
      case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (drop_target(move->position().toPoint(), move->mimeData())) {
          move->acceptProposedAction();
        } else {
          move->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<DropTarget> target =
            drop_target(drop->position().toPoint(), drop->mimeData());
        if (!target) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        pick_workbook(target->side, target->path);
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }
};

}  // namespace

std::optional<DropTarget> drop_target(const QPoint& position, const QMimeData* data) {
  const QString path = one_workbook(data);
  if (path.isEmpty()) return std::nullopt;
  const struct {
    PickSide side;
    QLineEdit* entry;
    QPushButton* browse;
  } sides[] = {{PickSide::left, entry1, button1}, {PickSide::right, entry2, button2}};
  for (const auto& s : sides) {
    const QRect area(s.entry->mapTo(root, QPoint(0, 0)), s.entry->size());
    if (area.contains(position) && s.browse->isEnabled())
      return DropTarget{s.side, path.toStdString()};
  }
  return std::nullopt;
}

void accept_workbook_drops() {
  // The entries pass drags on to the window instead of refusing them.
  entry1->setAcceptDrops(false);
  entry2->setAcceptDrops(false);
  root->setAcceptDrops(true);
  root->installEventFilter(new DropFilter(root));
}

}  // namespace tabvane
