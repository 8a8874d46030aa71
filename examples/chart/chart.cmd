' Chart report: its data, title and print settings
Title,地域別売上レポート
SetDataText,月次,monthly.csv,",","""",2
PrintZoom,2
