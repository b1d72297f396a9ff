# The sample catalogue from Python: its events as a numpy array, the
# frequency-magnitude figures, and the viewer's map as an array shown with
# matplotlib (written to quakes-map.png).
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import vexkit

view = vexkit.EventView("data/sample/quakes")
events = view.events()
print(len(events), "events; the largest:", events[events["magnitude"].argmax()])

stats = vexkit.fmd(events["magnitude"], events["magtype"])
print("Mc %.1f, b %.2f (%.2f to %.2f), a %.2f" % (
    stats["mc"], stats["b"], stats["b_lo"], stats["b_hi"], stats["a"]))

# The viewer's map of the database, centred on Japan.
image = vexkit.render_map(800, 500, projection="edp", center=(35, 140), events=view)
plt.figure(figsize=(8, 5), dpi=100)
plt.imshow(image)
plt.axis("off")
plt.savefig("quakes-map.png", bbox_inches="tight")

# The deep events alone, from the array, as a PDF.
deep = events[events["depth"] > 300]
vexkit.render_map(800, 500, events=deep, layers="vector", out="deep-events.pdf")
