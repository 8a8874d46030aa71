' Labels: their data, title and print settings
Title,ˆ¶–¼ƒ‰ƒxƒ‹
SetDataText,ˆ¶æ,addresses.csv,",","""",2
PrintZoom,2
SectionRepeatStart,0
