// OpenCV's labelling of the regions of a mask, for the bench to compare the
// regions with: its connected components of 8 neighbours on one thread,
// with their numbers (areas, boxes, centroids: 2-D alone) or the labels
// alone. Built into the bench only.
#include "opencv_regions.h"

#include <chrono>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

double openCvSeconds(const uint8_t* mask, int width, int height, bool withStats, int rounds)
{
    cv::setNumThreads(1);
    const cv::Mat image(height, width, CV_8UC1, const_cast<uint8_t*>(mask));
    cv::Mat labels, stats, centroids;
    constexpr int kNeighbours = 8;
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (withStats)
            cv::connectedComponentsWithStats(image, labels, stats, centroids, kNeighbours, CV_32S);
        else
            cv::connectedComponents(image, labels, kNeighbours, CV_32S);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}
