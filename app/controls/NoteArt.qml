import QtQuick
import Sorvane

// Decoration: a tilted note card with a pencil and two stars, 180 x 124.
Canvas {
    id: art
    property color color: AppTheme.colors.primary
    width: 180
    height: 124
    antialiasing: true
    Accessible.ignored: true
    onColorChanged: requestPaint()

    function tint(amount) { return AppTheme.mix(color, "#ffffff", amount) }

    function roundedRect(ctx, x, y, w, h, r) {
        ctx.beginPath()
        ctx.moveTo(x + r, y)
        ctx.arcTo(x + w, y, x + w, y + h, r)
        ctx.arcTo(x + w, y + h, x, y + h, r)
        ctx.arcTo(x, y + h, x, y, r)
        ctx.arcTo(x, y, x + w, y, r)
        ctx.closePath()
    }

    function star(ctx, cx, cy, size) {
        var inner = size * 0.3
        ctx.beginPath()
        for (var i = 0; i < 8; ++i) {
            var radius = i % 2 === 0 ? size : inner
            var angle = -Math.PI / 2 + i * Math.PI / 4
            var px = cx + radius * Math.cos(angle)
            var py = cy + radius * Math.sin(angle)
            if (i === 0) ctx.moveTo(px, py); else ctx.lineTo(px, py)
        }
        ctx.closePath()
        ctx.fillStyle = "#FFE39A"
        ctx.fill()
    }

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()

        // The note card, turned about its centre.
        ctx.save()
        ctx.translate(82, 62)
        ctx.rotate(0.2)
        ctx.save()
        ctx.shadowColor = Qt.rgba(0, 0, 0, 0.18)
        ctx.shadowBlur = 12
        ctx.shadowOffsetX = 3
        ctx.shadowOffsetY = 6
        var card = ctx.createLinearGradient(0, -48, 0, 48)
        card.addColorStop(0, tint(0.97))
        card.addColorStop(1, tint(0.72))
        ctx.fillStyle = card
        roundedRect(ctx, -42, -48, 84, 96, 13)
        ctx.fill()
        ctx.restore()
        ctx.strokeStyle = tint(0.42)
        ctx.lineWidth = 3
        ctx.lineCap = "round"
        var rules = [-26, -12, 2, 16]
        for (var i = 0; i < rules.length; ++i) {
            ctx.beginPath()
            ctx.moveTo(-28, rules[i])
            ctx.lineTo(i === rules.length - 1 ? 8 : 28, rules[i])
            ctx.stroke()
        }
        ctx.restore()

        // The pencil, lying across the card's corner.
        ctx.save()
        ctx.translate(92, 103)
        ctx.rotate(-0.72)
        ctx.fillStyle = tint(0.2)
        ctx.fillRect(-30, -6, 52, 12)
        ctx.fillStyle = tint(0.55)
        ctx.fillRect(-38, -6, 8, 12)
        ctx.fillStyle = tint(0.8)
        ctx.beginPath()
        ctx.moveTo(22, -6); ctx.lineTo(36, 0); ctx.lineTo(22, 6)
        ctx.closePath()
        ctx.fill()
        ctx.fillStyle = "#2b2b2b"
        ctx.beginPath()
        ctx.moveTo(31, -2.2); ctx.lineTo(36, 0); ctx.lineTo(31, 2.2)
        ctx.closePath()
        ctx.fill()
        ctx.restore()

        star(ctx, 164, 26, 13)
        star(ctx, 16, 32, 8)
    }
}
