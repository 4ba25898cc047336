<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>quelvane::CompareTable</name>
    <message>
        <source>无抖动</source>
        <translation type="vanished">no dither</translation>
    </message>
    <message>
        <source>顺序抖动</source>
        <translation type="vanished">ordered</translation>
    </message>
    <message>
        <source>误差扩散</source>
        <translation type="vanished">error diffusion</translation>
    </message>
    <message>
        <source>就近取级</source>
        <translation type="vanished">nearest</translation>
    </message>
    <message>
        <source>保真顺序抖动</source>
        <translation type="vanished">ordered, exact colours kept</translation>
    </message>
    <message>
        <source>蓝噪声抖动</source>
        <translation type="vanished">blue noise</translation>
    </message>
    <message>
        <source>Floyd-Steinberg四邻扩散</source>
        <translation type="vanished">Floyd-Steinberg</translation>
    </message>
    <message>
        <source>Floyd-Steinberg蛇形扩散</source>
        <translation type="vanished">Floyd-Steinberg, serpentine</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="137"/>
        <source>无内存</source>
        <translation>no memory</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="210"/>
        <source>此格式中butteraugli距离最小的结果</source>
        <translation>the result of this layout with the smallest butteraugli distance</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="220"/>
        <source>butteraugli距离：区域中最大的值</source>
        <translation>Butteraugli distance: the largest over the region</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="221"/>
        <source>butteraugli距离：区域的3-范数</source>
        <translation>Butteraugli distance: the 3-norm over the region</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="226"/>
        <source>缩略图</source>
        <translation>Image</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="227"/>
        <source>格式</source>
        <translation>Layout</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="228"/>
        <source>抖动</source>
        <translation>Dither</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="229"/>
        <source>耗时
(毫秒)</source>
        <translation>Time
(ms)</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="230"/>
        <source>PSNR
(dB)</source>
        <translation>PSNR
(dB)</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="231"/>
        <source>平均
误差R</source>
        <translation>Mean
error R</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="232"/>
        <source>平均
误差G</source>
        <translation>Mean
error G</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="233"/>
        <source>平均
误差B</source>
        <translation>Mean
error B</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="85"/>
        <source>BA
最大 %1/%2</source>
        <translation>BA
max %1/%2</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="239"/>
        <source>BA
最大</source>
        <translation>BA
max</translation>
    </message>
    <message>
        <location filename="../compare_table.cpp" line="240"/>
        <source>BA
3-范数</source>
        <translation>BA
3-norm</translation>
    </message>
</context>
<context>
    <name>quelvane::CompareWindow</name>
    <message>
        <location filename="../compare_window.cpp" line="75"/>
        <source>比较 — Quelvane</source>
        <translation>Compare — Quelvane</translation>
    </message>
    <message>
        <source>无法读取图像文件“%1”。</source>
        <translation type="vanished">Cannot read the picture file “%1”.</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="86"/>
        <source>无法读取图像文件“%1”：%2</source>
        <translation>Cannot read the picture file “%1”: %2</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="91"/>
        <source>图像“%1”只显示了一部分：%2</source>
        <translation>Only part of the picture “%1” is shown: %2</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="135"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="141"/>
        <source>两格</source>
        <translation>Two panes</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="142"/>
        <source>四格</source>
        <translation>Four panes</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="145"/>
        <source>适合</source>
        <translation>Fit</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="212"/>
        <source>在主窗口中选用</source>
        <translation>Use in main window</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="620"/>
        <source>把主窗口的抖动方式和保存格式设为所选的组合</source>
        <translation>Sets the main window&apos;s dithering and layout lists to the selected combination</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="216"/>
        <source>保存结果...</source>
        <translation>Save result...</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="220"/>
        <source>计算可见区域的butteraugli</source>
        <translation>Butteraugli of the visible area</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="231"/>
        <source> 尼特</source>
        <translation> nits</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="233"/>
        <source>butteraugli假定屏幕白色的亮度（尼特），用于下一次计算；80与libjxl的butteraugli工具相同</source>
        <translation>How bright butteraugli takes the screen's white to be, in nits, for the next measurement; 80 as libjxl's butteraugli tool</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="259"/>
        <source>原图</source>
        <translation>Original</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="259"/>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="259"/>
        <source>差异</source>
        <translation>Difference</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="259"/>
        <source>热图</source>
        <translation>Heat map</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="270"/>
        <source>分割</source>
        <translation>Split</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="273"/>
        <source>左边显示原图、右边显示本格的内容，拖动分割线移动它</source>
        <translation>The original left, this pane&apos;s view right; drag the divider to move it</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="357"/>
        <source>复制表格</source>
        <translation>Copy the table</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="361"/>
        <source>保存表格为CSV...</source>
        <translation>Save the table as CSV...</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="376"/>
        <source>CSV文件(*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="377"/>
        <source>保存表格</source>
        <translation>Save the table</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="385"/>
        <source>无法保存文件“%1”。</source>
        <translation>Cannot save the file “%1”.</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="391"/>
        <source>A/B：正在显示原图</source>
        <translation>A/B: showing the original</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="630"/>
        <source>butteraugli区域：%1,%2 %3×%4（%5），%6尼特</source>
        <translation>Butteraugli region: %1,%2 %3×%4 (%5), %6 nits</translation>
    </message>
    <message>
        <source>左：原图｜右：%1</source>
        <translation type="vanished">left: original | right: %1</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="433"/>
        <source>没有图像：请先在主窗口中选择图像。</source>
        <translation>No picture: choose one in the main window first.</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="443"/>
        <source>比较 — %1</source>
        <translation>Compare — %1</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="465"/>
        <source>正在转换…</source>
        <translation>Converting…</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="465"/>
        <source>正在计算butteraugli…</source>
        <translation>Measuring butteraugli…</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="521"/>
        <source>比较所有组合...</source>
        <translation>Compare all combinations...</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="549"/>
        <source>缩放 %1×</source>
        <translation>Zoom %1×</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="573"/>
        <source>butteraugli：%1</source>
        <translation>butteraugli: %1</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="615"/>
        <source>没有主窗口可选用：这个比较窗口是单独打开的</source>
        <translation>There is no main window to pick into: this compare window was opened on its own</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="616"/>
        <source>先在表中选择一个结果</source>
        <translation>Select a result in the table first</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="618"/>
        <source>主窗口只提供三种抖动方式与五种格式的十五种组合，这种抖动方式不能在主窗口中选用</source>
        <translation>The main window offers only its fifteen combinations of three dithers and five layouts; this dither cannot be picked there</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="625"/>
        <source>butteraugli：尚未计算</source>
        <translation>Butteraugli: not measured yet</translation>
    </message>
    <message>
        <source>butteraugli区域：%1,%2 %3×%4（%5）</source>
        <translation type="vanished">Butteraugli region: %1,%2 %3×%4 (%5)</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="635"/>
        <source>整幅图像</source>
        <translation>the whole picture</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="635"/>
        <source>图像的一部分</source>
        <translation>part of the picture</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="701"/>
        <source>正在转换… %1/%2</source>
        <translation>Converting… %1/%2</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="704"/>
        <source>正在计算butteraugli… %1/%2</source>
        <translation>Measuring butteraugli… %1/%2</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="714"/>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="714"/>
        <source>完成。%1</source>
        <translation>Done. %1</translation>
    </message>
    <message>
        <location filename="../compare_window.cpp" line="716"/>
        <location filename="../compare_window.cpp" line="717"/>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
</context>
<context>
    <name>quelvane::DitherNames</name>
    <message>
        <location filename="../dither_names.cpp" line="13"/>
        <source>扩展·就近取级</source>
        <translation>extra: nearest level</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="14"/>
        <source>扩展·保真顺序</source>
        <translation>extra: ordered, exact</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="15"/>
        <source>扩展·蓝噪声</source>
        <translation>extra: blue noise</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="16"/>
        <source>扩展·经典Floyd-Steinberg</source>
        <translation>extra: Floyd-Steinberg</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="17"/>
        <source>扩展·经典Floyd-Steinberg蛇形</source>
        <translation>extra: Floyd-Steinberg, serpentine</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="17"/>
        <source>扩展·Stucki亮度优先</source>
        <translation>extra: Stucki, luminance first</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="21"/>
        <source>每个通道只保留高位，低位直接舍去，不加抖动。</source>
        <translation>Keeps each channel&apos;s top bits and drops the rest, without dithering.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="22"/>
        <source>按8×8顺序矩阵给每个像素加上偏移再截去低位，色阶过渡变成规则的网纹。</source>
        <translation>Adds an offset from an 8 × 8 ordered matrix to each pixel before dropping the low bits, so steps become a regular pattern.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="24"/>
        <source>简化的误差扩散：截去的误差传给相邻的像素，色阶变成细密的噪点，整体略微偏亮。</source>
        <translation>A simplified error diffusion: the error dropped is passed to neighbouring pixels, so steps become fine noise, a little brighter overall.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="26"/>
        <source>每个通道取最接近的色阶，不加抖动；主窗口不提供这种方式。</source>
        <translation>Takes each channel&apos;s nearest level, without dithering; the main window does not offer it.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="28"/>
        <source>8×8顺序阈值按各通道的级差缩放，色阶本身的颜色保持不变；主窗口不提供这种方式。</source>
        <translation>Ordered 8 × 8 thresholds scaled to each channel&apos;s step, keeping colours a level holds exactly; the main window does not offer it.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="30"/>
        <source>与保真顺序抖动同一规则，用64×64蓝噪声阈值，不显出网纹；主窗口不提供这种方式。</source>
        <translation>The exact ordered rule with a 64 × 64 blue-noise matrix, which shows no cross-hatch; the main window does not offer it.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="32"/>
        <source>取最近的色阶，误差按7/16、3/16、5/16、1/16传给右方和下一行，亮度不漂移；主窗口不提供这种方式。</source>
        <translation>Takes the nearest level and passes the error on 7/16 to the right and 3/16, 5/16, 1/16 to the row below, without drift; the main window does not offer it.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="34"/>
        <source>与经典Floyd-Steinberg相同，但隔行从右向左扫描；主窗口不提供这种方式。</source>
        <translation>Classic Floyd-Steinberg with every other row scanned from right to left; the main window does not offer it.</translation>
    </message>
    <message>
        <location filename="../dither_names.cpp" line="39"/>
        <source>Stucki的十二邻域误差扩散，蛇形扫描，每个像素取亮度误差最小的颜色，噪点更细；主窗口不提供这种方式。</source>
        <translation>Stucki&apos;s twelve-neighbour error diffusion, serpentine, each pixel the colour of least luminance error, for finer noise; the main window does not offer it.</translation>
    </message>
</context>
<context>
    <name>quelvane::OpenReport</name>
    <message>
        <location filename="../open_report.cpp" line="21"/>
        <source>文件不存在。</source>
        <translation>the file does not exist.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="23"/>
        <source>这是一个文件夹，不是文件。</source>
        <translation>it is a folder, not a file.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="26"/>
        <source>没有读取该文件的权限。</source>
        <translation>there is no permission to read the file.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="30"/>
        <source>图像为%1×%2像素，超出了能处理的大小。</source>
        <translation>the picture is %1 × %2 pixels, more than can be handled.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="35"/>
        <source>文件头可以读取，但图像数据无法解码。</source>
        <translation>its header reads, but its pixels do not decode.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="38"/>
        <source>读取文件时出错。</source>
        <translation>reading the file failed.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="42"/>
        <source>文件是空的。</source>
        <translation>the file is empty.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="44"/>
        <source>文件不是能读取的BMP图像（包括16位BMP）。</source>
        <translation>the file is not a BMP picture that can be read (16-bit BMPs included).</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="47"/>
        <source>文件不是能读取的图像。</source>
        <translation>the file is not a picture that can be read.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="52"/>
        <source>文件已损坏或不完整，只显示了能解码的部分。</source>
        <translation>the file is damaged or cut short; what decodes is shown.</translation>
    </message>
    <message>
        <location filename="../open_report.cpp" line="55"/>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
</context>
<context>
    <name>quelvane::PaneView</name>
    <message>
        <location filename="../pane_view.cpp" line="121"/>
        <source>|误差|×%1：0 … %2</source>
        <translation>|error|×%1: 0 … %2</translation>
    </message>
    <message>
        <location filename="../pane_view.cpp" line="126"/>
        <source>butteraugli：0 … %1，区域 %2,%3 %4×%5</source>
        <translation>butteraugli: 0 … %1, region %2,%3 %4×%5</translation>
    </message>
</context>
<context>
    <name>quelvane::PixelInspector</name>
    <message>
        <location filename="../pixel_inspector.cpp" line="44"/>
        <source>x %1, y %2（内存第%3行）</source>
        <translation>x %1, y %2 (memory row %3)</translation>
    </message>
    <message>
        <location filename="../pixel_inspector.cpp" line="45"/>
        <source>原图 R, G, B：%1</source>
        <translation>Original R, G, B: %1</translation>
    </message>
    <message>
        <location filename="../pixel_inspector.cpp" line="50"/>
        <source>字段 R%1 G%2 B%3：%4, %5, %6</source>
        <translation>Fields R%1 G%2 B%3: %4, %5, %6</translation>
    </message>
    <message>
        <location filename="../pixel_inspector.cpp" line="57"/>
        <source>显示 R, G, B：%1</source>
        <translation>Shown R, G, B: %1</translation>
    </message>
    <message>
        <location filename="../pixel_inspector.cpp" line="58"/>
        <source>误差 R, G, B：%1</source>
        <translation>Error R, G, B: %1</translation>
    </message>
</context>
</TS>
