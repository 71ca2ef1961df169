print("fails runs")
COUNT = 1
raise ValueError("fails on purpose")
