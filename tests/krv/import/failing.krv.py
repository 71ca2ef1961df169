print("failing runs")
raise OSError("from failing")
