# The live event map in a PyQt5 window: click an event to print it.
import sys
from PyQt5.QtWidgets import QApplication
import vexkit.qt

app = QApplication(sys.argv)
map_widget = vexkit.qt.EventMapWidget("data/sample/quakes", live=True)
map_widget.selected.connect(lambda event: print("selected", event))
map_widget.resize(1200, 750)
map_widget.show()
sys.exit(app.exec_())
