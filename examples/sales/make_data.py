#!/usr/bin/python3
# Writes sales.csv: 500 invented sales records in CP932, sorted by branch,
# salesperson and date, with a header line naming the fields.
import csv, random, datetime

random.seed(20240401)
branches = [('札幌支店', ['北村 一郎', '雪野 花子']),
            ('東京本店', ['青山 太郎', '銀座 良子', '品川 誠']),
            ('名古屋支店', ['金山 健二', '栄 美咲']),
            ('大阪支店', ['難波 次郎', '梅田 由美', '天満 学']),
            ('福岡支店', ['博多 三郎', '天神 愛'])]
products = [('コピー用紙 A4', 480), ('ボールペン 黒', 120), ('クリアファイル', 60), ('ホッチキス', 980),
            ('付箋 75mm', 210), ('トナー K', 12800), ('封筒 長形3号', 350), ('ファイルボックス', 640),
            ('電卓 12桁', 2480), ('修正テープ', 260)]
people = [(b, p) for b, ps in branches for p in ps]
weights = [random.randint(20, 60) for _ in people]
scale = 500 / sum(weights)
counts = [round(w * scale) for w in weights]
counts[-1] += 500 - sum(counts)
rows = []
slip = 10001
for (branch, person), n in zip(people, counts):
    days = sorted(random.randrange(0, 91) for _ in range(n))
    for d in days:
        name, price = random.choice(products)
        qty = random.randint(1, 40) if price < 5000 else random.randint(1, 4)
        date = datetime.date(2024, 4, 1) + datetime.timedelta(days=d)
        rows.append([branch, person, date.strftime('%Y/%m/%d'), str(slip), name, str(qty), str(price),
                     str(qty * price)])
        slip += 1
with open('sales.csv', 'w', encoding='cp932', newline='') as f:
    w = csv.writer(f, lineterminator='\r\n')
    w.writerow(['支店', '担当者', '日付', '伝票番号', '商品', '数量', '単価', '金額'])
    w.writerows(rows)
