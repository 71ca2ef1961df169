print("corrupt_version runs")
