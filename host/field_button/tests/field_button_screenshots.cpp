// Frames of the field button as the painter draws them, laid out on a light
// and a dark background, to one PNG for a person to look at:
//   field-button-screenshots <folder>
// Rows: the four icons settled, hovered, pressed and lively-glowing, at
// 30 px (100 %) and 60 px (200 %); columns on light, then dark.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <vector>

#include "host/field_button/button_painter.h"

namespace {

QImage frameImage(const sorvane::ButtonFrame& frame) {
  std::vector<std::uint32_t> pixels;
  sorvane::paintButton(frame, pixels);
  // The painter's pixels are premultiplied ARGB words, as this format is.
  QImage image(frame.side, frame.side, QImage::Format_ARGB32_Premultiplied);
  for (int row = 0; row < frame.side; ++row) {
    std::copy_n(pixels.data() + row * frame.side, frame.side, reinterpret_cast<std::uint32_t*>(image.scanLine(row)));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: field-button-screenshots <folder>\n");
    return 2;
  }
  struct State {
    double hover, press, sinceAppear;
    int animation;
  };
  const State states[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {1, 0, 650, 2}};
  const int sides[] = {30, 60};
  const int column = 80, row = 70;
  QImage sheet(2 * 4 * column, 8 * row, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::transparent);
  QPainter painter(&sheet);
  for (int background = 0; background < 2; ++background) {
    QRect half(background * sheet.width() / 2, 0, sheet.width() / 2, sheet.height());
    painter.fillRect(half, background == 0 ? QColor(0xF4, 0xF4, 0xF4) : QColor(0x20, 0x22, 0x25));
    for (int s = 0; s < 2; ++s) {
      for (int icon = 0; icon < 4; ++icon) {
        for (int state = 0; state < 4; ++state) {
          sorvane::ButtonFrame frame;
          frame.side = sides[s];
          frame.style.icon = icon;
          frame.style.animation = states[state].animation;
          frame.hover = states[state].hover;
          frame.press = states[state].press;
          frame.sinceAppear = states[state].sinceAppear;
          QImage image = frameImage(frame);
          int x = half.left() + state * column + (column - frame.side) / 2;
          int y = (s * 4 + icon) * row + (row - frame.side) / 2;
          painter.drawImage(x, y, image);
        }
      }
    }
  }
  painter.end();
  QDir().mkpath(QString::fromLocal8Bit(argv[1]));
  QString file = QString::fromLocal8Bit(argv[1]) + "/field-button.png";
  if (!sheet.save(file)) {
    std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
    return 1;
  }
  std::printf("%s\n", file.toLocal8Bit().constData());
  return 0;
}
