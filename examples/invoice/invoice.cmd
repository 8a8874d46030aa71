' Invoice: its data, title and print settings
Title,Œä¿‹‘ INV-2024-0815
SetDataText,–¾×,invoice.csv,",","""",2
PrintZoom,2
