print("onlykrv runs as", __name__)
