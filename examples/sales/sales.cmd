' Sales list: its data, title and print settings
Title,売上明細表 2024年度第1四半期
SetDataText,売上,sales.csv,",","""",2
PrintZoom,2
PrintPaperOrientation,0
